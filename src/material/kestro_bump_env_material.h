// The bump environment material (type "kbumpenv"): the bump material with an
// environment map in slot 9. While it has one, the stage-1 texture matrix
// maps reflection vectors into the environment's frame; the texture drawn on
// stage 3 comes from the environment hook, and stage 3 is cleared when the
// hook gives none.
#pragma once

#include "material/kestro_bump_second_texture_material.h"

namespace Qub {

class KestroBumpEnvMaterial;

// Gives the environment texture a material draws with in a viewport, or null.
using EnvironmentTextureHook = Texture* (*)(const KestroBumpEnvMaterial& material, const Viewport& viewport);
void SetEnvironmentTextureHook(EnvironmentTextureHook hook);

class KestroBumpEnvMaterial : public KestroBumpSecondTextureMaterial {
public:
    static const PString& TypeName();  // "kbumpenv"

    using KestroBumpSecondTextureMaterial::KestroBumpSecondTextureMaterial;

    AutoReference<Material> CreateInstance() const override;
    // The environment matrix is not compared.
    bool Equals(const Material& other) const override;
    const PString& GetTypeName() const override { return TypeName(); }
    void RenderChunk(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                     const Matrix4& world) override;

    const Matrix4& GetEnvironmentMatrix() const { return environment_; }

private:
    // The environment's frame: y and z exchanged.
    Matrix4 environment_{{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}};
};

}  // namespace Qub
