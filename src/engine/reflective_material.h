// The engine's reflective material (types "reflect" and "gloss"): a base
// texture plus a reflection texture (slot 9, on stage 1) drawn with a
// reflection amount, through up to four texture-stage states that a plug-in
// hands over. A cube-map reflection (texture kind 1) uses generated
// reflection vectors, a flat one sphere-map coordinates.
#pragma once

#include <array>

#include "engine/one_texture_material.h"

namespace Qub {

class ReflectiveMaterial : public OneTextureMaterial {
public:
    static constexpr int kReflectionSlot = 9;
    enum ReflectionFlags : uint8_t {
        kSphereFromDisplay = 1,  // the display generates sphere coordinates; no per-chunk ones
        kCameraRelativeCube = 2, // cube maps use the camera-relative reflection matrix
    };
    static const PString& ReflectTypeName();  // "reflect"
    static const PString& GlossTypeName();    // "gloss"

    // states: stateCount (at most 4) handles owned by the caller's display.
    ReflectiveMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache, AlphaBlendCache* alphaBlendCache,
                       uint32_t stateCount, TextureStageState* const* states, PString typeName = ReflectTypeName());

    AutoReference<Material> CreateInstance() const override;
    // Also the same reflection texture, amount and flags.
    bool Equals(const Material& other) const override;
    void SetResourcePriority(float priority) override;
    const PString& GetTypeName() const override { return typeName_; }
    void Activate(int n) override;
    int DuplicateTexture(int slot) override;
    Texture* GetTexture(int slot) override;
    const Texture* GetTexture(int slot) const override;
    // Slot 9: the reflection texture; value is the reflection amount.
    int SetTexture(int slot, Texture* texture, float value) override;
    int SetTexture(int slot, ResourceDatabase* database, const PString& name, float value) override;
    int IsLoaded() const override;
    // The base pass with the reflection texture on stage 1 and the first two states.
    void RenderChunk(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                     const Matrix4& world) override;

    // Texture-coordinate generation of stage 1 for the reflection: for a cube
    // map reflection vectors, for a flat map sphere coordinates when the
    // display makes them; only needed when the chunk has no vertex program.
    void ChangeTexGen(Display& display, bool withoutProgram) const;
    // Writes sphere-map coordinates of the chunk's normals, seen through the
    // world transform, into texture coordinate set 1 when the chunk has one.
    void SetSphericalTexureCoordinates(GeometryChunk& chunk, const Matrix4& world) const;

    Texture* GetReflectionTexture() const { return reflection_.Get(); }
    float GetReflectionAmount() const { return reflectionAmount_; }
    uint32_t GetStateCount() const { return stateCount_; }
    TextureStageState* GetState(uint32_t i) const { return i < stateCount_ ? states_[i] : nullptr; }
    uint8_t GetReflectionFlags() const { return reflectionFlags_; }
    void SetReflectionFlags(uint8_t flags) { reflectionFlags_ = flags; }
    const Matrix4& GetReflectionMatrix() const { return reflectionMatrix_; }
    void SetReflectionMatrix(const Matrix4& m) { reflectionMatrix_ = m; }

protected:
    // The one-texture settings and the reflection (texture shared).
    static void InitInstance(const ReflectiveMaterial& from, ReflectiveMaterial& to);

private:
    PString typeName_;
    AutoReference<Texture> reflection_;
    float reflectionAmount_ = 0;
    uint32_t stateCount_;
    std::array<TextureStageState*, 4> states_{};
    uint8_t reflectionFlags_ = 0;
    Matrix4 reflectionMatrix_;
};

}  // namespace Qub
