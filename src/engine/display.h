// The null display: no window and no GPU. It keeps the render states that
// materials set (blend, alpha test, depth write, fog, cull, colour material,
// texture stages, the enabled combiner) as a DisplayState value, creates
// buffers, texture-stage states and vertex types as plain objects, and
// records every draw with a snapshot of the state, so that tests can read
// what a material did. Creations can be made to fail (CreationFaults).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/colour.h"
#include "engine/creation_faults.h"
#include "engine/geometry_chunk.h"
#include "engine/matrix.h"
#include "engine/reference_count.h"
#include "engine/vertex.h"

namespace Qub {

class Texture;
class TextureCombiner;
class TextureCombinerManager;
class VertexProgram;
class VertexProgramManager;

enum BlendFactor : int {
    kBlendZero = 0,
    kBlendOne = 1,
    kBlendSourceColour = 2,
    kBlendInverseSourceColour = 3,
    kBlendSourceAlpha = 4,
    kBlendInverseSourceAlpha = 5,
};

enum FogMode : int { kFogOff = 0, kFogLinear = 1 };
enum CullMode : int { kCullNone = 0, kCullBack = 1 };

// Numbered display capabilities that materials test.
enum DisplayCapability : int {
    kCapStageConstantColour = 1,  // per-stage constant colours
    kCapPixelPrograms = 14,       // texture combiners; the combiner manager exists
    kCapVertexPrograms = 18,      // vertex programs; the vertex-program manager exists
    kCapHardwareSkinning = 26,
};

// Texture-coordinate generation of a stage: the mode and the number of
// coordinate components it produces.
enum TexGenMode : int { kTexGenVertex = 0, kTexGenSphereMap = 1, kTexGenReflection = 2 };

// One argument of a texture-stage operation {flag byte, source, modifier};
// (0, 3, 3) is an empty slot. The display keeps the values as given.
struct TexArg {
    uint8_t flags = 0;
    uint8_t source = 3;
    uint8_t modifier = 3;
    bool operator==(const TexArg&) const = default;
};

enum ModeType : int { kModeColour = 0, kModeAlpha = 1 };
using DTexFuncType = int;

// The operation of one texture stage for its colour or its alpha channel.
struct TextureArgs {
    TextureArgs(int stage, unsigned int second, ModeType mode, DTexFuncType function, TexArg a1, TexArg a2, TexArg a3,
                TexArg a4)
        : stage(stage), second(second), mode(mode), function(function), args{a1, a2, a3, a4} {}

    int stage;
    unsigned int second;
    ModeType mode;
    DTexFuncType function;
    std::array<TexArg, 4> args;
    bool operator==(const TextureArgs&) const = default;
};

// A texture-stage state the display made: a stage's colour and alpha
// operations. It belongs to the display that made it and is released there.
struct TextureStageState {
    int stage;
    TextureArgs colour;
    TextureArgs alpha;
};

// Storage whose elements are left as they are until written, as a display
// buffer's are until the first upload.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Vertex and index buffers hold what was last uploaded into them.
class VertexBuffer : public ReferenceCount {
public:
    VertexBuffer(uint32_t count, uint32_t stride) : count(count), stride(stride), data(size_t{count} * stride) {}
    const uint32_t count;
    const uint32_t stride;
    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> data;
};

class IndexBuffer : public ReferenceCount {
public:
    explicit IndexBuffer(uint32_t count) : count(count), data(count) {}
    const uint32_t count;
    std::vector<uint16_t, UninitialisedAllocator<uint16_t>> data;
};

// A light as the display lists it. Types: 0 ambient, 2 spot, 3 parallel.
struct DisplayLight {
    enum Type : int { kAmbient = 0, kPoint = 1, kSpot = 2, kParallel = 3 };
    int type = kParallel;
    Colour ambient;
    Colour diffuse;
    Colour specular;
    Vector3 position;
    Vector3 direction;
    float spotAngle = 0;  // degrees
    float radius = 1;
};

struct LightList {
    std::vector<DisplayLight> lights;
};

// The viewer: the camera frame (view space to world space) and the camera
// position in view space, in which the display also gives its lights.
struct Camera {
    Matrix4 viewTransform;
    Vector3 position;
};

struct Viewport {
    Camera camera;
};

static constexpr int kMaxTextureStages = 8;

struct StageState {
    const Texture* texture = nullptr;
    const TextureStageState* operation = nullptr;  // the applied texture-stage state, if any
    Colour constant;
    int texGenMode = kTexGenVertex;
    int texGenComponents = 2;
    Matrix4 textureMatrix;
    bool operator==(const StageState&) const = default;
};

// The render states a material sets and must put back.
struct DisplayState {
    bool alphaBlend = false;
    int sourceBlend = kBlendOne;
    int destBlend = kBlendZero;
    bool alphaTest = false;
    bool depthWrite = true;
    int fogMode = kFogLinear;
    int cullMode = kCullBack;
    int colourMaterial = 0;
    std::array<StageState, kMaxTextureStages> stages;
    const TextureCombiner* combiner = nullptr;
    bool operator==(const DisplayState&) const = default;
};

// What Material::SetLightingState handed the display for the next draws.
struct LightingState {
    bool hasViewTransform = false;
    Matrix4 viewTransform;
    Colour ambient, diffuse, specular, emissive;
    float opacity = 1;
    std::vector<DisplayLight> lights;
    const VertexProgram* program = nullptr;
};

// One recorded draw.
struct DrawRecord {
    const GeometryChunk* chunk = nullptr;
    const Viewport* viewport = nullptr;
    const VertexProgram* vertexProgram = nullptr;
    std::vector<Vector4> programLocals;  // the program's locals at the draw
    std::vector<Colour> combinerConstants;  // the enabled combiner's constants at the draw
    DisplayState state;
    Matrix4 world;
    LightingState lighting;
    bool primitives = false;  // a RenderPrimitives draw: the fields below apply
    std::vector<uint16_t> indices;
    int32_t primitiveCount = 0;
    int32_t primitiveKind = 0;
};

class Display {
public:
    // faults must outlive the display.
    explicit Display(CreationFaults& faults);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Capabilities: 1, 14, 18 and 26 are present unless a test removes them.
    bool HasCapability(int capability) const { return capabilities_.count(capability) != 0; }
    void SetCapability(int capability, bool present);
    int GetTextureStageCount() const { return stageCount_; }
    void SetTextureStageCount(int count) { stageCount_ = count; }
    // Whether skinned geometry that lacks a skinning program is better
    // skinned on the processor (one-texture materials ask).
    bool PrefersSoftwareSkinning() const { return prefersSoftwareSkinning_; }
    void SetPrefersSoftwareSkinning(bool value) { prefersSoftwareSkinning_ = value; }

    // Vertex colours: files hold 0xAARRGGBB, the display keeps the bytes
    // red, green, blue, alpha (0xAABBGGRR); this converts in place.
    static void ConvertColorArray(uint32_t* colours, size_t count);
    // The colour a vertex without one gets: opaque white.
    static constexpr uint32_t kDefaultVertexColour = 0xFFFFFFFF;

    // Program managers; null while the matching capability is absent.
    VertexProgramManager* GetVertexProgramManager();
    TextureCombinerManager* GetTextureCombinerManager();

    const DisplayState& State() const { return state_; }
    void SetAlphaBlendEnable(bool on) { state_.alphaBlend = on; }
    bool GetAlphaBlendEnable() const { return state_.alphaBlend; }
    void SetBlendFunction(int source, int dest);
    void GetBlendFunction(int& source, int& dest) const;
    void SetAlphaTestMode(bool on) { state_.alphaTest = on; }
    bool GetAlphaTestMode() const { return state_.alphaTest; }
    void SetDepthWriteMode(bool on) { state_.depthWrite = on; }
    bool GetDepthWriteMode() const { return state_.depthWrite; }
    void SetFogMode(int mode) { state_.fogMode = mode; }
    int GetFogMode() const { return state_.fogMode; }
    void SetCullMode(int mode) { state_.cullMode = mode; }
    int GetCullMode() const { return state_.cullMode; }
    void SetColourMaterialMode(int mode) { state_.colourMaterial = mode; }

    // Texture stages; calls for a stage outside 0..kMaxTextureStages-1 are ignored.
    void SetTexture(int stage, const Texture* texture);
    // No texture, no operation, constant colour 0, vertex coordinates;
    // the texture matrix is kept.
    void ResetTextureStage(int stage);
    // Clears an environment stage: no texture, vertex coordinates.
    void ResetEnvironmentStage(int stage);
    void SetTextureMatrix(int stage, const Matrix4& matrix);
    void ResetTextureMatrix(int stage);
    void SetTextureConstantColour(int stage, const Colour& colour);
    void SetTextureCoordGen(int stage, int mode, int components);
    // The one-matrix transform setter: the transform that texture-coordinate
    // generation works in.
    void SetTexGenTransform(const Matrix4& matrix) { texGenTransform_ = matrix; }
    const Matrix4& GetTexGenTransform() const { return texGenTransform_; }

    // Texture-stage states: null when the creation fails.
    TextureStageState* CreateTextureStageState(int stage, const TextureArgs& colour, const TextureArgs& alpha);
    void ApplyTextureStageState(const TextureStageState* state);
    // Releases a state this display made; others are ignored.
    void ReleaseTextureStageState(TextureStageState* state);
    size_t LiveTextureStageStates() const { return stageStates_.size(); }

    void EnableCombiner(const TextureCombiner* combiner) { state_.combiner = combiner; }
    void DisableCombiner() { state_.combiner = nullptr; }

    void SetWorldTransform(const Matrix4& world) { world_ = world; }
    const Matrix4& GetWorldTransform() const { return world_; }
    void SetGlobalAmbient(const Colour& colour) { globalAmbient_ = colour; }
    const Colour& GetGlobalAmbient() const { return globalAmbient_; }
    void SetLightingState(LightingState lighting) { lighting_ = std::move(lighting); }
    const LightingState& GetLightingState() const { return lighting_; }

    // Buffers: null when the creation fails or the size is beyond 256 MB.
    AutoReference<VertexBuffer> CreateVertexBuffer(uint32_t count, uint32_t stride);
    AutoReference<IndexBuffer> CreateIndexBuffer(uint32_t count);
    // Copies count records into the buffer; false when they do not fit or the upload fails.
    bool UploadVertices(VertexBuffer& buffer, const void* data, uint32_t count);
    // Copies count indices; -1 when they do not fit or the upload fails, else count.
    int UploadIndices(IndexBuffer& buffer, const uint16_t* data, uint32_t count);

    // The standard vertex types (PNT, PCT, PNTA) by id; null for others.
    VertexType* GetVertexType(int id) const;
    // Makes a vertex type known to the display; false when that fails.
    bool RegisterVertexType(VertexType& type);
    const std::vector<AutoReference<VertexType>>& RegisteredVertexTypes() const { return registered_; }

    void Draw(const GeometryChunk& chunk, const Viewport* viewport, const VertexProgram* program,
              const PrimitiveRange* range);
    const std::vector<DrawRecord>& Draws() const { return draws_; }
    void ClearDraws() { draws_.clear(); }

    CreationFaults& Faults() { return faults_; }
    // The frame being drawn; objects drawn twice in one frame do their per-frame work once.
    uint32_t GetFrameNumber() const { return frameNumber_; }
    void NextFrame() { ++frameNumber_; }

private:
    StageState* Stage(int stage);

    CreationFaults& faults_;
    uint32_t frameNumber_ = 1;
    std::set<int> capabilities_;
    int stageCount_ = 4;
    bool prefersSoftwareSkinning_ = false;
    DisplayState state_;
    Matrix4 texGenTransform_;
    Matrix4 world_;
    Colour globalAmbient_{0, 0, 0, 1};
    LightingState lighting_;
    std::vector<std::unique_ptr<TextureStageState>> stageStates_;
    std::unordered_map<int, AutoReference<VertexType>> standardTypes_;
    std::vector<AutoReference<VertexType>> registered_;
    std::vector<DrawRecord> draws_;
    std::unique_ptr<VertexProgramManager> vertexPrograms_;
    std::unique_ptr<TextureCombinerManager> combiners_;
};

}  // namespace Qub
