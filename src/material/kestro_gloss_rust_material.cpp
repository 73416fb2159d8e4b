/*
 * Draws chunks in one of two looks, chosen by comparing a strength worked out from the chunk's age
 * and the reflection amount with a fixed limit. Render handles a single chunk or a range of its
 * primitives, while RenderNumChunks sorts many chunks into two passes so that the stage states
 * change less often. Both lend the material a white ambient colour, and at higher ages a dimmed
 * specular colour, for the length of the draw and put the saved colours back afterwards. The
 * material therefore changes while it draws, and an early exit added between the two points would
 * leave the wrong colours behind. DrawLitChunk is the common last step, reached once colours,
 * states and texture coordinates are set.
 */
#include "material/kestro_gloss_rust_material.h"

#include <algorithm>

#include "engine/display.h"
#include "engine/geometry_chunk.h"
#include "material/material_properties.h"

namespace Qub {

namespace {

// With a reflection amount of 1 the limit is met at age 127/255, about 0.498, slightly before 0.5.
// A smaller amount meets it earlier, and an amount of 0 gives the rust look from age 0.
constexpr float kInvisibleStrength = 1.0f / 255.0f;

}  // namespace

const PString& KestroGlossRustMaterial::TypeName() {
    static const PString type("kglossrust");
    return type;
}

KestroGlossRustMaterial::KestroGlossRustMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                                 AlphaBlendCache* alphaBlendCache, uint32_t stateCount,
                                                 TextureStageState* const* states)
    : ReflectiveMaterial(manager, chunkCache, alphaBlendCache, stateCount, states, TypeName()) {}

AutoReference<Material> KestroGlossRustMaterial::CreateInstance() const {
    AutoReference<Material> copy = Material::CreateInstance(TypeName(), GetMaterialManager());
    // The cast fails for null as well as for another type, and the result is then returned without
    // this material's settings copied into it.
    if (auto* rust = dynamic_cast<KestroGlossRustMaterial*>(copy.Get())) InitInstance(*this, *rust);
    return copy;
}

bool KestroGlossRustMaterial::Equals(const Material& other) const {
    return dynamic_cast<const KestroGlossRustMaterial*>(&other) && ReflectiveMaterial::Equals(other);
}

AutoReference<GeometryChunk> KestroGlossRustMaterial::CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount,
                                                                          uint32_t indexCount,
                                                                          uint32_t faceNormalCount, int geometryType,
                                                                          StandardChunkHint* hint) {
    AutoReference<GeometryChunk> chunk = ReflectiveMaterial::CreateGeometryChunk(
        vertexCount, faceCount, indexCount, faceNormalCount, geometryType, hint);
    if (!chunk) return chunk;
    if (!(chunk->GetFlags() & GeometryChunk::kPerInstanceData)) chunk->SetVertexDataShared(0, -3, 0);
    // Drawing reads the age of each chunk through ChunkRustAge, so the age is attached here,
    // whether or not the vertex data is shared.
    AddRustAge(*chunk);
    return chunk;
}

void KestroGlossRustMaterial::ClearDisplayState(Display& display) {
    ReflectiveMaterial::ClearDisplayState(display);
    display.ResetTextureStage(1);
    display.ResetTextureStage(0);
}

void KestroGlossRustMaterial::SetReflectionStrength(Display& display, float age) const {
    // At age 0.25 with a reflection amount of 0.8 this gives (1 - 0.5) * 0.8 = 0.4. Above age 0.5
    // a positive amount would give a negative value, so callers test the strength against the
    // limit first.
    float s = Strength(age);
    display.SetTextureConstantColour(0, {s, s, s, s});
    display.SetTextureConstantColour(1, {s, s, s, s});
}

// Takes the saved ambient colour as a parameter because the material's own is white while drawing.
void KestroGlossRustMaterial::SetRustColour(const LightList* lights, const Colour& baseAmbient, Display& display,
                                            float age) const {
    Colour ambient = display.GetGlobalAmbient();
    if (lights)
        for (const DisplayLight& light : lights->lights) ambient = ambient + light.ambient;
    // The sum is clamped before the product, so extra lights cannot push the result past the base
    // colour. A global 0.3 and two lights of 0.5 make 1.3, clamped to 1, and a base of 0.6 stays
    // 0.6.
    ambient = ambient.Clamped();
    Colour colour{baseAmbient.r * ambient.r, baseAmbient.g * ambient.g, baseAmbient.b * ambient.b,
                  std::max(0.0f, (age - 0.5f) * 2)};
    display.SetTextureConstantColour(0, colour);
    display.SetTextureConstantColour(1, colour);
}

// Applies the pair at first and first + 1 without a range check; callers compare GetStateCount
// first.
void KestroGlossRustMaterial::ApplyStates(Display& display, uint32_t first) const {
    display.ApplyTextureStageState(GetState(first));
    display.ApplyTextureStageState(GetState(first + 1));
}

void KestroGlossRustMaterial::ResetReflectionTexGen(Display& display) const {
    // The texture must not be null here; both drawing routes return early without one. The texture
    // kind picks which flag counts, so a sphere flag has no effect on a cube texture.
    bool cube = GetReflectionTexture()->GetKind() == Texture::kKindCube;
    if (GetReflectionFlags() & (cube ? kCameraRelativeCube : kSphereFromDisplay))
        display.SetTextureCoordGen(1, kTexGenVertex, 2);
}

void KestroGlossRustMaterial::SetCubeReflectionMatrix(Display& display, const Matrix4& frame) const {
    // For a pure rotation the transpose is the inverse, so this undoes the frame's turn before the
    // reflection matrix is combined with it.
    Matrix4 m = frame.RotationTransposed() * GetReflectionMatrix();
    display.SetTexGenTransform(m);
    display.SetTextureMatrix(1, m);
}

void KestroGlossRustMaterial::DrawLitChunk(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                           VertexProgram* program, const LightList* lights, const Matrix4& world,
                                           const PrimitiveRange* range) const {
    // Chunk and material opacity multiply, so 0.5 and 0.5 draw at 0.25. A null range means the
    // whole chunk.
    SetLightingState(display, ViewTransform(viewport), chunk, program, lights, world,
                     chunk.GetOpacity() * GetOpacity());
    display.SetWorldTransform(world);
    if (range) chunk.RenderPrimitives(display, viewport, program, *range);
    else chunk.RenderGeometry(display, viewport, program);
}

void KestroGlossRustMaterial::Render(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                     const LightList* lights, const Matrix4& world, const PrimitiveRange* range) {
    Texture* reflection = GetReflectionTexture();
    // This exit comes before the colours are changed, so there is nothing to restore.
    if (!reflection) return;
    Colour baseAmbient = GetAmbientColor();
    SetAmbientColor({1, 1, 1, 1});
    float age = ChunkRustAge(chunk);
    Colour specular = GetSpecularColor();
    // Age 0.75 leaves 0.75 of the specular colour and age 1 leaves half, so it does not fade to
    // nothing.
    if (age > 0.5f) SetSpecularColor(specular * (1 - (age - 0.5f)));
    VertexProgram* program = chunk.GetVertexProgram(0);
    OneTextureMaterial::SetDisplayState(display);
    if (GetStateCount() != 0) display.SetTexture(1, reflection);

    if (Strength(age) <= kInvisibleStrength) {
        // With fewer than four states the rust look is still drawn, only without its stage states.
        if (GetStateCount() >= 4) ApplyStates(display, 2);
        SetRustColour(lights, baseAmbient, display, age);
        DrawLitChunk(display, viewport, chunk, program, lights, world, range);
    } else {
        bool cube = reflection->GetKind() == Texture::kKindCube;
        ChangeTexGen(display, program == nullptr);
        if (GetStateCount() > 1) ApplyStates(display, 0);
        SetReflectionStrength(display, age);
        if ((GetReflectionFlags() & kSphereFromDisplay) || cube) {
            if (viewport && (GetReflectionFlags() & kCameraRelativeCube) && reflection->IsLoaded() && cube)
                SetCubeReflectionMatrix(display, viewport->camera.viewTransform);
        } else {
            // Neither a cube texture nor the display supplies the coordinates here, so they are
            // worked out for this chunk under this world matrix.
            SetSphericalTexureCoordinates(chunk, world);
        }
        DrawLitChunk(display, viewport, chunk, program, lights, world, range);
        // Stage 1 would otherwise carry the reflection's coordinate source and matrix into later
        // draws.
        ResetReflectionTexGen(display);
        display.ResetTextureMatrix(1);
    }
    ClearDisplayState(display);
    SetAmbientColor(baseAmbient);
    SetSpecularColor(specular);
}

void KestroGlossRustMaterial::RenderChunk(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                          const LightList* lights, const Matrix4& world) {
    Render(display, viewport, chunk, lights, world, nullptr);
}

void KestroGlossRustMaterial::RenderPrimitives(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                               const LightList* lights, const Matrix4& world,
                                               const PrimitiveRange& range) {
    Render(display, viewport, chunk, lights, world, &range);
}

void KestroGlossRustMaterial::RenderNumChunks(Display& display, Viewport* viewport, GeometryChunk* const* chunks,
                                              const LightList* const* lights, const Matrix4* worlds, int count) {
    Texture* reflection = GetReflectionTexture();
    if (!reflection) return;
    Colour baseAmbient = GetAmbientColor();
    SetAmbientColor({1, 1, 1, 1});
    bool cube = reflection->GetKind() == Texture::kKindCube;
    OneTextureMaterial::SetDisplayState(display);
    if (GetStateCount() != 0) display.SetTexture(1, reflection);
    // The count test comes first so that an empty list does not read chunks[0].
    bool withoutProgram = count == 0 || chunks[0]->GetVertexProgram(0) == nullptr;
    ChangeTexGen(display, withoutProgram);
    if (GetStateCount() > 1) ApplyStates(display, 0);

    for (int i = 0; i < count; ++i) {
        GeometryChunk& chunk = *chunks[i];
        float age = ChunkRustAge(chunk);
        // This is the exact opposite of the test in the second pass, so a chunk is drawn once as
        // long as its age does not change in between. Change both together.
        if (!(Strength(age) > kInvisibleStrength)) continue;
        SetReflectionStrength(display, age);
        if ((GetReflectionFlags() & kSphereFromDisplay) || cube) {
            if (viewport && reflection->IsLoaded() && cube) SetCubeReflectionMatrix(display, worlds[i]);
        } else {
            SetSphericalTexureCoordinates(chunk, worlds[i]);
        }
        VertexProgram* program = chunk.GetVertexProgram(0);
        // Coordinate generation depends on whether a chunk has a vertex program, so it is switched
        // only where that differs from the chunk before.
        if ((program == nullptr) != withoutProgram) {
            withoutProgram = program == nullptr;
            ChangeTexGen(display, withoutProgram);
        }
        DrawLitChunk(display, viewport, chunk, program, lights[i], worlds[i], nullptr);
    }

    // The rust states use stage 1 too, so the reflection's matrix and coordinate source are undone
    // before the second pass.
    display.ResetTextureMatrix(1);
    ResetReflectionTexGen(display);
    if (GetStateCount() > 3) ApplyStates(display, 2);

    // The rust pass takes every chunk the reflection pass left out, as a
    // single chunk's draw would, so that none is left undrawn.
    Colour specular = GetSpecularColor();
    for (int i = 0; i < count; ++i) {
        GeometryChunk& chunk = *chunks[i];
        float age = ChunkRustAge(chunk);
        if (Strength(age) > kInvisibleStrength) continue;
        if (age > 0.5f) SetSpecularColor(specular * (1 - (age - 0.5f)));
        SetRustColour(lights[i], baseAmbient, display, age);
        DrawLitChunk(display, viewport, chunk, chunk.GetVertexProgram(0), lights[i], worlds[i], nullptr);
        // The colour is restored after each chunk, so one chunk's dimming does not carry over to a
        // following chunk of age 0.5 or less.
        SetSpecularColor(specular);
    }
    ClearDisplayState(display);
    SetAmbientColor(baseAmbient);
}

}  // namespace Qub

