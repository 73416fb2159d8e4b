/*
 * Draws a bump-mapped surface whose gloss fades with the age stored on each chunk.
 * CreateGeometryChunk adds that age, and RenderChunk reads it, works out the strength and passes
 * it to the combiner of each pass as a constant. The strength also decides whether the chunk is
 * drawn at all. While drawing, the material's own ambient colour is replaced by white, so it must
 * be put back before returning.
 */
#include "material/kestro_bump_gloss_material.h"

#include "engine/geometry_chunk.h"
#include "material/material_properties.h"

namespace Qub {

namespace {

// The strength at or under which a chunk is left out: one step of an 8-bit colour.
constexpr float kInvisibleStrength = 1.0f / 255.0f;

}  // namespace

const PString& KestroBumpGlossMaterial::TypeName() {
    static const PString type("kbumpgloss");
    return type;
}

KestroBumpGlossMaterial::KestroBumpGlossMaterial(
    MaterialManager* manager, MaterialChunkCache* chunkCache, AlphaMaskCache* alphaMaskCache,
    AlphaBlendCache* alphaBlendCache, VertexProgram* parallelVertexProgram, TextureCombiner* parallelCombiner,
    VertexProgram* spotVertexProgram, TextureCombiner* spotCombiner, VertexProgram* bumpParallelVertexProgram,
    TextureCombiner* rustParallelCombiner, VertexProgram* bumpSpotVertexProgram, TextureCombiner* rustSpotCombiner)
    : KestroBumpSecondTextureMaterial(manager, chunkCache, alphaMaskCache, alphaBlendCache, parallelVertexProgram,
                                      parallelCombiner, spotVertexProgram, spotCombiner),
      bumpParallelVertexProgram_(bumpParallelVertexProgram),
      rustParallelCombiner_(rustParallelCombiner),
      bumpSpotVertexProgram_(bumpSpotVertexProgram),
      rustSpotCombiner_(rustSpotCombiner) {}

AutoReference<Material> KestroBumpGlossMaterial::CreateInstance() const {
    AutoReference<Material> copy = Material::CreateInstance(TypeName(), GetMaterialManager());
    // If creation fails or gives another type, the cast yields null and the result is returned
    // without the copied settings.
    if (auto* gloss = dynamic_cast<KestroBumpGlossMaterial*>(copy.Get())) CopyInto(*gloss);
    return copy;
}

bool KestroBumpGlossMaterial::Equals(const Material& other) const {
    auto* o = dynamic_cast<const KestroBumpGlossMaterial*>(&other);
    return o && SecondTextureEquals(*o);
}

void KestroBumpGlossMaterial::Activate(int n) {
    // The second texture is optional, so it is tested before it is activated along with the bump
    // material's own resources.
    if (second_) second_->Activate(n);
    KestroBumpMaterial::Activate(n);
}

AutoReference<GeometryChunk> KestroBumpGlossMaterial::CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount,
                                                                          uint32_t indexCount,
                                                                          uint32_t faceNormalCount, int geometryType,
                                                                          StandardChunkHint* hint) {
    AutoReference<GeometryChunk> chunk = KestroBumpSecondTextureMaterial::CreateGeometryChunk(
        vertexCount, faceCount, indexCount, faceNormalCount, geometryType, hint);
    // The base class may return null, and then there is no chunk to give an age to.
    if (chunk) AddRustAge(*chunk);
    return chunk;
}

void KestroBumpGlossMaterial::SetDisplayState(Display& display) {
    display.SetTexture(3, second_.Get());
    display.SetTexture(1, bump_.Get());
    // The call goes straight to OneTextureMaterial, so no SetDisplayState of a class in between
    // runs. That is why stages 1 and 3 are filled here.
    OneTextureMaterial::SetDisplayState(display);
}

void KestroBumpGlossMaterial::SetGlossStrength(TextureCombiner& combiner, float rustAge) const {
    // The one value goes to all four channels, so colour and alpha fade alike. An amount of 0.5 at
    // age 0.25 gives 0.5 x (1 - 0.5) = 0.25.
    float s = GlossStrength(rustAge);
    combiner.SetConstant(kLerp, {s, s, s, s});
}

void KestroBumpGlossMaterial::RenderChunk(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                          const LightList* lights, const Matrix4& world) {
    if (!viewport) return;
    // With a white ambient colour, LightAmb is the summed ambient light plus
    // the emissive colour.
    Colour ambient = GetAmbientColor();
    // The white colour sits in the material itself until the last line of this method. A return
    // added in between would leave the material white.
    SetAmbientColor({1, 1, 1, 1});
    float age = ChunkRustAge(chunk);
    const DisplayLight* spot = FindBrightestLight(lights, DisplayLight::kSpot);
    SetDisplayState(display);
    const ConstantLayout layout{kGlossSpecular, false};
    VertexProgram* program = GetParallelVertexProgram();
    TextureCombiner* combiner = GetParallelCombiner();
    // With an amount of 1, age 0.4 gives 0.2 and draws, while 0.499 gives 0.002, under 1/255, and
    // does not. From age 0.5 on the result is zero or negative. The spot pass is nested in this
    // test, so a faded chunk loses both passes.
    if ((1 - 2 * age) * secondValue_ > kInvisibleStrength && program && combiner) {
        SetGlossStrength(*combiner, age);
        SetParallelLightConstants(lights, display, *viewport, world, *program, *combiner, layout);
        DrawPass(display, viewport, chunk, program, combiner, nullptr);
        if (spot && GetSpotCombiner()) {
            // The spot pass uses a combiner of its own, so the strength has to be set again there.
            SetGlossStrength(*GetSpotCombiner(), age);
            DrawSpotPass(display, viewport, chunk, *spot, world, nullptr, kBlendOne, kBlendOne, layout);
        }
    }
    // The display state was set before the strength was tested, so it is cleared even when nothing
    // was drawn.
    ClearDisplayState(display);
    SetAmbientColor(ambient);
}

}  // namespace Qub
