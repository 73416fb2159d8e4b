/*
 * Every render call follows one path: stop without a viewport, bind the textures, draw the
 * parallel-light pass, draw a blended spot pass if the chunk's light list holds a spot light, then
 * clear the stages. Each pass writes its constants into program and combiner objects that are
 * reused from chunk to chunk, so the constants have to be set again right before each draw. Light
 * and camera vectors go through one matrix built from the view and the chunk's inverse world
 * transform. Texture calls for the bump slot are answered here, and other slots go to
 * OneTextureMaterial.
 */
#include "material/kestro_bump_material.h"

#include <cmath>

#include "engine/geometry_chunk.h"
#include "engine/geometry_chunk_template.h"
#include "engine/material_manager.h"
#include "engine/vertex.h"

namespace Qub {

const PString& KestroBumpMaterial::TypeName() {
    // The string is built on the first call and then shared, so the returned reference stays valid
    // between calls. CreateInstance asks for new objects by this same name.
    static const PString type("kbumptex");
    return type;
}

KestroBumpMaterial::KestroBumpMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                       AlphaMaskCache* alphaMaskCache, AlphaBlendCache* alphaBlendCache,
                                       VertexProgram* parallelVertexProgram, TextureCombiner* parallelCombiner,
                                       VertexProgram* spotVertexProgram, TextureCombiner* spotCombiner)
    : OneTextureMaterial(manager, chunkCache, alphaMaskCache, alphaBlendCache),
      parallelVertexProgram_(parallelVertexProgram),
      parallelCombiner_(parallelCombiner),
      spotVertexProgram_(spotVertexProgram),
      spotCombiner_(spotCombiner) {
    // Without a manager bump_ stays null, which is why the methods that use the texture test it
    // first.
    if (manager) bump_ = SharedTextureCollection::GetTexture(manager->GetTextureManager(), 0);
    SetAlphaHint(kAlphaOpaque);
}

// The copy points at the same texture object, not at a duplicate, so both materials compare equal
// in the bump slot until one of them gets another texture. The programs are not copied: the copy
// keeps those its constructor was given.
void KestroBumpMaterial::CopyInto(KestroBumpMaterial& copy) const {
    OneTextureMaterial::InitInstance(*this, copy);
    copy.bump_ = bump_;
}

AutoReference<Material> KestroBumpMaterial::CreateInstance() const {
    // The new object comes from the factory for this type name, and only then receives this
    // material's settings. If the factory returns null or another type, the cast gives null and
    // the result is handed back without being filled.
    AutoReference<Material> copy = Material::CreateInstance(TypeName(), GetMaterialManager());
    if (auto* bump = dynamic_cast<KestroBumpMaterial*>(copy.Get())) CopyInto(*bump);
    return copy;
}

// Textures are compared by address, so two textures loaded under one name still make the materials
// differ, while two null bumps match. The base comparison runs last, after the cheap tests.
bool KestroBumpMaterial::Equals(const Material& other) const {
    auto* o = dynamic_cast<const KestroBumpMaterial*>(&other);
    return o && bump_.Get() == o->bump_.Get() && OneTextureMaterial::Equals(other);
}

void KestroBumpMaterial::Activate(int n) {
    if (bump_) bump_->Activate(n);
    OneTextureMaterial::Activate(n);
}

AutoReference<GeometryChunk> KestroBumpMaterial::CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount,
                                                                     uint32_t indexCount, uint32_t faceNormalCount,
                                                                     int geometryType, StandardChunkHint* hint) {
    // The bump programs do not skin: skinned geometry is skinned on the
    // processor, so bit 1 always comes with bit 2. Per-vertex colours are
    // not drawn, so bit 0 never reaches the flags.
    bool both = false;
    // A hint whose flag byte is not marked valid is left as it is, and the chunk then counts as
    // not skinned. Otherwise the caller's own hint is edited: colours plus skinned, for example,
    // comes out as skinned plus software skinning, with both set to true.
    if (hint && (hint->flags & StandardChunkHint::kFlagByteValid)) {
        const uint8_t skinned = StandardChunkHint::kSkinned | StandardChunkHint::kSoftwareSkinning;
        both = (hint->flagByte & skinned) == skinned;
        hint->flagByte &= static_cast<uint8_t>(~StandardChunkHint::kVertexColours);
        if ((hint->flagByte & StandardChunkHint::kSkinned) && !both) {
            hint->flagByte |= StandardChunkHint::kSoftwareSkinning;
            both = true;
        }
    }
    // The flags are derived from the hint, so this has to come after the edits above. Otherwise
    // the chunk could still be flagged for vertex colours or for skinning in the program.
    uint32_t flags = MakeGeometryChunkFlags(geometryType, hint);
    auto chunk = AutoReference<GeometryChunk>::Adopt(new GeometryChunkTemplate<PackedVertexPNTA>(
        vertexCount, faceCount, indexCount, faceNormalCount, flags));
    // Software skinning rewrites vertices on the processor, so a skinned chunk becomes dynamic
    // even if the hint says static. A usage of 0 leaves the vertex data as it is, skinned or not.
    if (hint && hint->vertexUsage != 0 && (hint->vertexUsage == StandardChunkHint::kUsageDynamic || both))
        chunk->SetVertexDataDynamic(0, -2, 1);
    if (both) chunk->SetVertexDataShared(0, 0, 0);
    if (hint && hint->indexUsage == StandardChunkHint::kUsageDynamic) chunk->SetIndexDataDynamic();
    return chunk;
}

// Only this material moves to the duplicate; others that share the old bump texture keep it. With
// no bump texture the call reports failure and changes nothing.
int KestroBumpMaterial::DuplicateTexture(int slot) {
    if (slot != kBumpTextureSlot) return OneTextureMaterial::DuplicateTexture(slot);
    if (!bump_) return kResultNoSuchTexture;
    bump_ = bump_->Duplicate();
    return kResultOk;
}

Texture* KestroBumpMaterial::GetTexture(int slot) {
    return slot == kBumpTextureSlot ? bump_.Get() : OneTextureMaterial::GetTexture(slot);
}

const Texture* KestroBumpMaterial::GetTexture(int slot) const {
    return slot == kBumpTextureSlot ? bump_.Get() : OneTextureMaterial::GetTexture(slot);
}

int KestroBumpMaterial::SetTexture(int slot, Texture* texture, float value) {
    if (slot != kBumpTextureSlot) return OneTextureMaterial::SetTexture(slot, texture, value);
    // Null is refused before bump_ is touched, so a failed call leaves the current texture in the
    // slot.
    if (!texture) return kResultNoSuchTexture;
    bump_ = AutoReference<Texture>(texture);
    // The texture takes on the material's resource priority when it is put in the slot.
    texture->SetResourcePriority(GetResourcePriority());
    SetTextureDefinition(slot, texture->Name(), value);
    return kResultOk;
}

int KestroBumpMaterial::SetTexture(int slot, ResourceDatabase* database, const PString& name, float value) {
    if (slot != kBumpTextureSlot) return OneTextureMaterial::SetTexture(slot, database, name, value);
    // The load goes into a local first, so the old bump texture survives a failed load. The
    // definition then records the requested name, where the overload above records the texture's
    // own.
    AutoReference<Texture> texture = LoadTexture(database, name);
    if (!texture) return kResultNoSuchTexture;
    bump_ = texture;
    bump_->SetResourcePriority(GetResourcePriority());
    SetTextureDefinition(slot, name, value);
    SetAlphaHint(kAlphaUnknown);
    return kResultOk;
}

int KestroBumpMaterial::IsLoaded() const {
    // A missing bump texture counts as not loaded, and the base is asked only once the bump
    // texture is ready.
    if (!bump_ || !bump_->IsLoaded()) return kResultNotLoaded;
    return OneTextureMaterial::IsLoaded();
}

void KestroBumpMaterial::SetDisplayState(Display& display) {
    display.SetTexture(1, bump_.Get());
    OneTextureMaterial::SetDisplayState(display);
}

void KestroBumpMaterial::ClearDisplayState(Display& display) {
    // Undoes the stage that SetDisplayState filled. The two must stay paired, or the normal map
    // would remain bound for whatever is drawn next.
    display.ResetTextureStage(1);
    OneTextureMaterial::ClearDisplayState(display);
}

const DisplayLight* KestroBumpMaterial::FindBrightestLight(const LightList* lights, int type) {
    if (!lights) return nullptr;
    const DisplayLight* best = nullptr;
    float bestSum = 0;
    for (const DisplayLight& light : lights->lights) {
        if (light.type != type) continue;
        float sum = light.diffuse.r + light.diffuse.g + light.diffuse.b;
        // The strict comparison lets the first of equals win: diffuse (0.5, 0.5, 0.5) and (1,
        // 0.25, 0.25) both sum to 1.5, so the earlier one stays. Testing best as well lets a black
        // light be chosen when it is the only one. The result points into the list and is valid
        // only as long as the list is.
        if (!best || sum > bestSum) {
            best = &light;
            bestSum = sum;
        }
    }
    return best;
}

Matrix4 KestroBumpMaterial::ObjectTransform(const Viewport& viewport, const Matrix4& world) {
    // A singular world transform has no object space; the view alone is used.
    Matrix4 inverse = world;
    if (!inverse.Invert()) inverse = Matrix4::Identity();
    // With an identity view and a world translation of (0, 0, 2), a camera at (0, 0, 5) ends up at
    // (0, 0, 3).
    return viewport.camera.viewTransform * inverse;
}

namespace {

Vector4 Direction(const Vector3& v) { return {v.x, v.y, v.z, 0}; }

// A point through T, divided by the w it gets.
Vector4 Point(const Vector3& p, const Matrix4& t) {
    Vector4 r = t.Transform({p.x, p.y, p.z, 1});
    // A w of 0 cannot be divided by, so such a result is returned undivided. For example, (2, 4,
    // 6, 2) becomes (1, 2, 3, 1).
    if (r.w != 0 && r.w != 1) r = {r.x / r.w, r.y / r.w, r.z / r.w, 1};
    return r;
}

// Alpha is taken from the caller and the light's own alpha is ignored. Light (0.5, 0.5, 0.5) on
// material (0.5, 1, 1) gives (0.25, 0.5, 0.5).
Colour Product(const Colour& light, const Colour& material, float alpha) {
    return {light.r * material.r, light.g * material.g, light.b * material.b, alpha};
}

}  // namespace

void KestroBumpMaterial::SetParallelLightConstants(const LightList* lights, Display& display,
                                                   const Viewport& viewport, const Matrix4& world,
                                                   VertexProgram& program, TextureCombiner& combiner,
                                                   const ConstantLayout& layout) const {
    // Each ambient and parallel light adds its ambient colour, including parallel lights that are
    // not chosen as the main one. Point and spot lights add nothing here.
    Colour ambient = display.GetGlobalAmbient();
    if (lights)
        for (const DisplayLight& light : lights->lights)
            if (light.type == DisplayLight::kAmbient || light.type == DisplayLight::kParallel)
                ambient = ambient + light.ambient;
    const DisplayLight* main = FindBrightestLight(lights, DisplayLight::kParallel);
    display.SetWorldTransform(world);
    if (main) {
        Matrix4 t = ObjectTransform(viewport, world);
        program.SetLocal(kLocalLightDir, Direction(t.TransformVector(main->direction)));
        combiner.SetConstant(kLightDiff, Product(main->diffuse, GetDiffuseColor(), GetDiffuseColor().a));
        program.SetLocal(kLocalViewPos, Point(viewport.camera.position, t));
        combiner.SetConstant(layout.specularRegister, Product(main->specular, GetSpecularColor(), 0.75f));
    } else {
        // With no parallel light the constants are written as black or zero, so that those of a
        // chunk drawn earlier do not light this one. A layout with specularWithoutLight off leaves
        // its specular register untouched.
        program.SetLocal(kLocalLightDir, {0, 0, 0, 0});
        combiner.SetConstant(kLightDiff, {0, 0, 0, 1});
        program.SetLocal(kLocalViewPos, {0, 0, 0, 0});
        if (layout.specularWithoutLight) combiner.SetConstant(layout.specularRegister, {0, 0, 0, 1});
    }
    const Colour& a = GetAmbientColor();
    const Colour& e = GetEmissiveColor();
    // Emissive light is added after the product and the sum is clamped: ambient 1 x 0.2 plus
    // emissive 0.9 makes 1.1, which becomes 1.
    combiner.SetConstant(kLightAmb,
                         Colour{a.r * ambient.r + e.r, a.g * ambient.g + e.g, a.b * ambient.b + e.b, 1}.Clamped());
}

void KestroBumpMaterial::SetSpotLightConstants(Display& display, const Matrix4& world, const DisplayLight& spot,
                                               const Viewport& viewport, VertexProgram& program,
                                               TextureCombiner& combiner, const ConstantLayout& layout) const {
    display.SetWorldTransform(world);
    Matrix4 t = ObjectTransform(viewport, world);
    program.SetLocal(kLocalLightDir, Direction(t.TransformVector(spot.direction)));
    program.SetLocal(kLocalViewPos, Point(viewport.camera.position, t));
    program.SetLocal(kLocalLightPos, Point(spot.position, t));
    // The angle is in degrees and its cosine is taken without halving, so 60 gives 0.5. The second
    // value is the reciprocal of the radius, 0.02 for a radius of 50, and needs a radius other
    // than 0.
    float angle = spot.spotAngle * 3.1415927f / 180.0f;
    program.SetLocal(kLocalSpot, {std::cos(angle), 1.0f / spot.radius, 0, 0});
    combiner.SetConstant(kLightDiff, Product(spot.diffuse, GetDiffuseColor(), GetDiffuseColor().a));
    // The parallel pass has already laid down ambient and emissive light. This pass is added on
    // top, so a non-black value would count them twice.
    combiner.SetConstant(kLightAmb, {0, 0, 0, 1});
    combiner.SetConstant(layout.specularRegister, Product(spot.specular, GetSpecularColor(), 0.75f));
}

void KestroBumpMaterial::DrawPass(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                  const VertexProgram* program, const TextureCombiner* combiner,
                                  const PrimitiveRange* range) {
    // The callers have written the constants by now. A null combiner skips both the enable and the
    // disable, and a null range draws the whole chunk.
    if (combiner) combiner->Enable(display);
    if (range) chunk.RenderPrimitives(display, viewport, program, *range);
    else chunk.RenderGeometry(display, viewport, program);
    if (combiner) combiner->Disable(display);
}

void KestroBumpMaterial::DrawSpotPass(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                      const DisplayLight& spot, const Matrix4& world, const PrimitiveRange* range,
                                      int source, int dest, const ConstantLayout& layout) {
    // Leaving here, before the blend state is read or changed, means there is nothing to put back.
    if (!spotVertexProgram_ || !spotCombiner_) return;
    bool blend = display.GetAlphaBlendEnable();
    int savedSource = 0, savedDest = 0;
    display.GetBlendFunction(savedSource, savedDest);
    display.SetAlphaBlendEnable(true);
    display.SetBlendFunction(source, dest);
    SetSpotLightConstants(display, world, spot, *viewport, *spotVertexProgram_, *spotCombiner_, layout);
    DrawPass(display, viewport, chunk, spotVertexProgram_.Get(), spotCombiner_.Get(), range);
    display.SetAlphaBlendEnable(blend);
    display.SetBlendFunction(savedSource, savedDest);
}

void KestroBumpMaterial::DrawParallelPass(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                  const LightList* lights, const Matrix4& world, const PrimitiveRange* range) {
    // If either object is missing the pass is skipped, but the caller still goes on to its spot
    // pass. The empty layout means the default specular register, blackened when there is no
    // parallel light.
    if (parallelVertexProgram_ && parallelCombiner_) {
        SetParallelLightConstants(lights, display, *viewport, world, *parallelVertexProgram_, *parallelCombiner_, {});
        DrawPass(display, viewport, chunk, parallelVertexProgram_.Get(), parallelCombiner_.Get(), range);
    }
}

void KestroBumpMaterial::RenderChunk(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                     const LightList* lights, const Matrix4& world) {
    // Returning before SetDisplayState keeps the display unchanged, and the passes below can
    // dereference the viewport.
    if (!viewport) return;
    SetDisplayState(display);
    DrawParallelPass(display, viewport, chunk, lights, world, nullptr);
    // Only the brightest spot light is drawn. Source alpha and one as blend factors add its
    // alpha-weighted colour to what the parallel pass left.
    if (const DisplayLight* spot = FindBrightestLight(lights, DisplayLight::kSpot))
        DrawSpotPass(display, viewport, chunk, *spot, world, nullptr, kBlendSourceAlpha, kBlendOne, {});
    ClearDisplayState(display);
}

void KestroBumpMaterial::RenderPrimitives(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                          const LightList* lights, const Matrix4& world,
                                          const PrimitiveRange& range) {
    if (!viewport) return;
    SetDisplayState(display);
    // Both passes get the same range, so the spot light is added only to primitives that the
    // parallel pass covered.
    DrawParallelPass(display, viewport, chunk, lights, world, &range);
    if (const DisplayLight* spot = FindBrightestLight(lights, DisplayLight::kSpot))
        DrawSpotPass(display, viewport, chunk, *spot, world, &range, kBlendSourceAlpha, kBlendOne, {});
    ClearDisplayState(display);
}

void KestroBumpMaterial::RenderNumChunks(Display& display, Viewport* viewport, GeometryChunk* const* chunks,
                                         const LightList* const* lights, const Matrix4* worlds, int count) {
    if (!viewport) return;
    SetDisplayState(display);
    // The three arrays are read in step and need count entries each. A light list may be null, but
    // a chunk may not. With two chunks of which only the first has a spot light, the draws are
    // chunk 0, chunk 1, then chunk 0 again for its spot pass.
    for (int i = 0; i < count; ++i) DrawParallelPass(display, viewport, *chunks[i], lights[i], worlds[i], nullptr);
    for (int i = 0; i < count; ++i)
        if (const DisplayLight* spot = FindBrightestLight(lights[i], DisplayLight::kSpot))
            DrawSpotPass(display, viewport, *chunks[i], *spot, worlds[i], nullptr, kBlendSourceAlpha, kBlendOne, {});
    ClearDisplayState(display);
}

}  // namespace Qub
