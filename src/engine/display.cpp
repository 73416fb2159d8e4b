/*
 * Keeps render state as plain values and turns each draw into a record of them. Setters change the
 * current state, and Draw copies it with the program's locals and the combiner's constants, so
 * later setter calls leave earlier records alone. Stage calls go through Stage, which gives null
 * for a number out of range and so makes the call do nothing. Creations and uploads with limits
 * check these before they ask faults_, so a refused request does not use up a planned failure.
 */
#include "engine/display.h"

#include <algorithm>
#include <cstring>

#include "engine/texture_combiner.h"
#include "engine/vertex_program.h"

namespace Qub {

namespace {

// No single buffer may claim more than this, so that a damaged count cannot
// make the display allocate without bound.
constexpr uint64_t kMaxBufferBytes = uint64_t{256} << 20;

}  // namespace

Display::Display(CreationFaults& faults)
    : faults_(faults),
      capabilities_{kCapStageConstantColour, kCapPixelPrograms, kCapVertexPrograms, kCapHardwareSkinning},
      vertexPrograms_(std::make_unique<VertexProgramManager>(faults)),
      combiners_(std::make_unique<TextureCombinerManager>(faults)) {
    // GetVertexType finds only the ids entered here; types given to RegisterVertexType go into a
    // separate list.
    standardTypes_[kVertexTypePNT] = VertexType::FromItemTable(kVertexTypePNT, PackedVertexPNT::vertexItemOffset);
    standardTypes_[kVertexTypePCT] = VertexType::FromItemTable(kVertexTypePCT, PackedVertexPCT::vertexItemOffset);
    standardTypes_[kVertexTypePNTA] = VertexType::FromItemTable(kVertexTypePNTA, PackedVertexPNTA::vertexItemOffset);
    standardTypes_[kVertexTypePNTSkinned] =
        VertexType::FromItemTable(kVertexTypePNTSkinned, PackedVertexPNTSkinned::vertexItemOffset);
    standardTypes_[kVertexTypePNTSkinnedFloat] =
        VertexType::FromItemTable(kVertexTypePNTSkinnedFloat, PackedVertexPNTSkinnedFloat::vertexItemOffset);
}

// Defined here because destroying the unique_ptr members needs the complete manager types, which
// the header only declares.
Display::~Display() = default;

void Display::SetCapability(int capability, bool present) {
    if (present) capabilities_.insert(capability);
    else capabilities_.erase(capability);
}

// Removing the capability only hides the manager; setting it again gives back the same object.
VertexProgramManager* Display::GetVertexProgramManager() {
    return HasCapability(kCapVertexPrograms) ? vertexPrograms_.get() : nullptr;
}

TextureCombinerManager* Display::GetTextureCombinerManager() {
    return HasCapability(kCapPixelPrograms) ? combiners_.get() : nullptr;
}

void Display::SetBlendFunction(int source, int dest) {
    state_.sourceBlend = source;
    state_.destBlend = dest;
}

void Display::GetBlendFunction(int& source, int& dest) const {
    source = state_.sourceBlend;
    dest = state_.destBlend;
}

StageState* Display::Stage(int stage) {
    return stage >= 0 && stage < kMaxTextureStages ? &state_.stages[stage] : nullptr;
}

void Display::SetTexture(int stage, const Texture* texture) {
    if (StageState* s = Stage(stage)) s->texture = texture;
}

void Display::ResetTextureStage(int stage) {
    if (StageState* s = Stage(stage)) {
        // The whole stage is replaced by a default one, so the matrix has to be carried across by
        // hand.
        Matrix4 matrix = s->textureMatrix;
        *s = StageState();
        s->textureMatrix = matrix;
    }
}

// Unlike ResetTextureStage, this leaves the operation, the constant colour and the matrix in
// place.
void Display::ResetEnvironmentStage(int stage) {
    if (StageState* s = Stage(stage)) {
        s->texture = nullptr;
        s->texGenMode = kTexGenVertex;
        s->texGenComponents = 2;
    }
}

void Display::SetTextureMatrix(int stage, const Matrix4& matrix) {
    if (StageState* s = Stage(stage)) s->textureMatrix = matrix;
}

void Display::ResetTextureMatrix(int stage) {
    if (StageState* s = Stage(stage)) s->textureMatrix = Matrix4::Identity();
}

void Display::SetTextureConstantColour(int stage, const Colour& colour) {
    if (StageState* s = Stage(stage)) s->constant = colour;
}

void Display::SetTextureCoordGen(int stage, int mode, int components) {
    if (StageState* s = Stage(stage)) {
        s->texGenMode = mode;
        s->texGenComponents = components;
    }
}

TextureStageState* Display::CreateTextureStageState(int stage, const TextureArgs& colour, const TextureArgs& alpha) {
    if (stage < 0 || stage >= kMaxTextureStages || faults_.ShouldFail(Creation::kTextureStageState)) return nullptr;
    // Each state has its own allocation, so pointers handed out stay valid while the vector grows.
    stageStates_.push_back(std::make_unique<TextureStageState>(TextureStageState{stage, colour, alpha}));
    return stageStates_.back().get();
}

void Display::ApplyTextureStageState(const TextureStageState* state) {
    if (!state) return;
    // The state names its own stage, and the stage only borrows the pointer.
    if (StageState* s = Stage(state->stage)) s->operation = state;
}

void Display::ReleaseTextureStageState(TextureStageState* state) {
    // Only addresses are compared, so a null or foreign pointer is never followed.
    auto it = std::find_if(stageStates_.begin(), stageStates_.end(),
                           [state](const std::unique_ptr<TextureStageState>& p) { return p.get() == state; });
    if (it == stageStates_.end()) return;
    // One state may sit on a stage still; clearing it before the erase keeps the current state
    // from pointing at freed memory.
    for (StageState& s : state_.stages)
        if (s.operation == state) s.operation = nullptr;
    stageStates_.erase(it);
}

AutoReference<VertexBuffer> Display::CreateVertexBuffer(uint32_t count, uint32_t stride) {
    // The product is taken in 64 bits: 0x40000000 vertices of 64 bytes would wrap to 0 in 32 bits
    // and pass. Exactly 256 MB is still allowed.
    if (uint64_t{count} * stride > kMaxBufferBytes || faults_.ShouldFail(Creation::kVertexBuffer)) return {};
    return AutoReference<VertexBuffer>::Adopt(new VertexBuffer(count, stride));
}

AutoReference<IndexBuffer> Display::CreateIndexBuffer(uint32_t count) {
    if (uint64_t{count} * 2 > kMaxBufferBytes || faults_.ShouldFail(Creation::kIndexBuffer)) return {};
    return AutoReference<IndexBuffer>::Adopt(new IndexBuffer(count));
}

bool Display::UploadVertices(VertexBuffer& buffer, const void* data, uint32_t count) {
    if (count > buffer.count || (count && !data) || faults_.ShouldFail(Creation::kVertexUpload)) return false;
    // memcpy may not be given a null pointer even for zero bytes, hence the test. Vertices past
    // count keep their earlier contents.
    if (count) std::memcpy(buffer.data.data(), data, size_t{count} * buffer.stride);
    return true;
}

int Display::UploadIndices(IndexBuffer& buffer, const uint16_t* data, uint32_t count) {
    // An empty upload may pass null data and gives 0, which callers can tell from the -1 of a
    // failure.
    if (count > buffer.count || (count && !data) || faults_.ShouldFail(Creation::kIndexUpload)) return -1;
    std::copy(data, data + count, buffer.data.begin());
    return static_cast<int>(count);
}

void Display::ConvertColorArray(uint32_t* colours, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = colours[i];
        // Green and alpha stay while red and blue trade places: 0x80FF4020 becomes 0x802040FF. A
        // second conversion restores the original, so each array must be converted just once.
        colours[i] = (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
    }
}

VertexType* Display::GetVertexType(int id) const {
    auto it = standardTypes_.find(id);
    return it == standardTypes_.end() ? nullptr : it->second.Get();
}

// A planned failure leaves the list as it was. Nothing looks for duplicates, so a type registered
// twice is listed twice.
bool Display::RegisterVertexType(VertexType& type) {
    if (faults_.ShouldFail(Creation::kVertexTypeRegistration)) return false;
    registered_.emplace_back(&type);
    return true;
}

void Display::Draw(const GeometryChunk& chunk, const Viewport* viewport, const VertexProgram* program,
                   const PrimitiveRange* range) {
    DrawRecord record;
    // Chunk, viewport and program are kept as pointers, so they must outlive any use of the record
    // through them.
    record.chunk = &chunk;
    record.viewport = viewport;
    record.vertexProgram = program;
    if (program) record.programLocals = program->Locals();
    if (state_.combiner) record.combinerConstants = state_.combiner->Constants();
    record.state = state_;
    record.world = world_;
    record.lighting = lighting_;
    if (range) {
        record.primitives = true;
        // The indices are copied, so the caller may reuse its array. With a null array or a count
        // of zero or less the list stays empty, though the record still counts as a primitives
        // draw.
        if (range->indices && range->indexCount > 0)
            record.indices.assign(range->indices, range->indices + range->indexCount);
        record.primitiveCount = range->primitiveCount;
        record.primitiveKind = range->primitiveKind;
    }
    draws_.push_back(std::move(record));
}

}  // namespace Qub
