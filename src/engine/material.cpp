/*
 * Implements what all materials share: creation through a type's plug-in, the choice of chunk
 * flags and vertex format, and the stored colours, blend factors, texture definitions and
 * properties. Drawing runs through virtual calls: Bind sets the display state at pass 0,
 * CacheChunk and RenderNumChunks lead to RenderChunk, which is empty in the base, and Unbind
 * clears the state at pass 0. A derived material therefore supplies RenderChunk and the two
 * display state methods. The alpha hint is stored, not derived on reading, so the sort key follows
 * the last hint set.
 */
#include "engine/material.h"

#include <functional>
#include <string_view>

#include "engine/display.h"
#include "engine/geometry_chunk.h"
#include "engine/geometry_chunk_template.h"
#include "engine/material_manager.h"
#include "engine/material_plugin.h"

namespace Qub {

// The header only declares MaterialPlugin, so the members that handle a reference to it are
// defined here, where the full type is included.
PluginInstance::PluginInstance() = default;
PluginInstance::~PluginInstance() = default;

void PluginInstance::Assign(MaterialPlugin* plugin) { plugin_ = AutoReference<MaterialPlugin>(plugin); }

Material::Material(MaterialManager* manager) : manager_(manager) {}

Material::~Material() = default;

// Unlike MaterialManager::CreateMaterial, this does not ask the plug-in whether the display
// supports the type and follows no fallback itself.
AutoReference<Material> Material::CreateInstance(const PString& type, MaterialManager* manager) {
    if (!manager) return {};
    MaterialPlugin* plugin = manager->FindPlugin(type);
    return plugin ? plugin->CreateInstance(manager) : AutoReference<Material>();
}

// Takes one primitive flag from the geometry type and adds what the hint asks for. A line list
// whose valid flag byte has kVertexColours and kSkinned gives kPrimitiveLineList,
// kVertexColoursFlag and kHardwareSkinned together.
uint32_t Material::MakeGeometryChunkFlags(int geometryType, const StandardChunkHint* hint) {
    uint32_t flags;
    switch (geometryType) {
        case kTriangleStrip: flags = GeometryChunk::kPrimitiveTriangleStrip; break;
        case kTriangleFan: flags = GeometryChunk::kPrimitiveTriangleFan; break;
        case kLineList: flags = GeometryChunk::kPrimitiveLineList; break;
        case kLineStrip: flags = GeometryChunk::kPrimitiveLineStrip; break;
        case kPointList: flags = GeometryChunk::kPrimitivePoints; break;
        // Serves kTriangleList and also any number outside GeometryType, since the type arrives as
        // a plain int.
        default: flags = GeometryChunk::kPrimitiveTriangleList; break;
    }
    if (!hint) return flags;
    // The bits of flagByte count only when the hint marks the byte as valid; the buffer usages
    // further down are read either way.
    if (hint->flags & StandardChunkHint::kFlagByteValid) {
        if (hint->flagByte & StandardChunkHint::kVertexColours) flags |= GeometryChunk::kVertexColoursFlag;
        // A chunk is skinned in software or in hardware, not both. kSoftwareSkinning alone,
        // without kSkinned, changes nothing.
        if (hint->flagByte & StandardChunkHint::kSkinned)
            flags |= (hint->flagByte & StandardChunkHint::kSoftwareSkinning)
                         ? GeometryChunk::kSoftwareSkinned | GeometryChunk::kPerInstanceData
                         : GeometryChunk::kHardwareSkinned;
    }
    if (hint->vertexUsage == StandardChunkHint::kUsageMemory) flags |= GeometryChunk::kNoStaticVertexBuffer;
    if (hint->indexUsage == StandardChunkHint::kUsageMemory) flags |= GeometryChunk::kNoStaticIndexBuffer;
    return flags;
}

// Zeroed arrays are the answer for a null hint or an invalid flag byte, so a maker that has not
// promised to write everything does not meet leftover memory.
ChunkArrays Material::ArraysFor(const StandardChunkHint* hint) {
    bool unset = hint && (hint->flags & StandardChunkHint::kFlagByteValid) &&
                 (hint->flagByte & StandardChunkHint::kUnsetArrays);
    return unset ? ChunkArrays::kUnset : ChunkArrays::kZeroed;
}

bool Material::Equals(const Material& other) const {
    return GetTypeName() == other.GetTypeName() && ambient_ == other.ambient_ && diffuse_ == other.diffuse_ &&
           specular_ == other.specular_ && emissive_ == other.emissive_ && opacity_ == other.opacity_ &&
           flags_ == other.flags_ && sourceBlend_ == other.sourceBlend_ && destBlend_ == other.destBlend_;
}

AutoReference<GeometryChunk> Material::CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount,
                                                           uint32_t indexCount, uint32_t faceNormalCount,
                                                           int geometryType, StandardChunkHint* hint) {
    uint32_t flags = MakeGeometryChunkFlags(geometryType, hint);
    ChunkArrays arrays = ArraysFor(hint);
    // This flag can only come from a hint, as MakeGeometryChunkFlags returns early without one, so
    // hint is not null inside the branch.
    if (flags & GeometryChunk::kHardwareSkinned) {
        if (hint->flagByte & StandardChunkHint::kFloatBoneWeights)
            return AutoReference<GeometryChunk>::Adopt(new GeometryChunkTemplate<PackedVertexPNTSkinnedFloat>(
                vertexCount, faceCount, indexCount, faceNormalCount, flags, arrays));
        return AutoReference<GeometryChunk>::Adopt(new GeometryChunkTemplate<PackedVertexPNTSkinned>(
            vertexCount, faceCount, indexCount, faceNormalCount, flags, arrays));
    }
    // Software-skinned chunks also end here: their vertices carry no bone data, because only
    // kHardwareSkinned selects the skinned formats.
    return AutoReference<GeometryChunk>::Adopt(new GeometryChunkTemplate<PackedVertexPNT>(
        vertexCount, faceCount, indexCount, faceNormalCount, flags, arrays));
}

void Material::Bind(Display& display, Viewport*, int pass) {
    if (pass == 0) SetDisplayState(display);
}

void Material::Unbind(Display& display, Viewport*, int pass) {
    if (pass == 0) ClearDisplayState(display);
}

void Material::CacheChunk(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                          const Matrix4& transform) {
    RenderChunk(display, viewport, chunk, lights, transform);
}

// The three arrays run in parallel and need count entries each. Every chunk pointer is
// dereferenced and must not be null; a count of zero or less draws nothing.
void Material::RenderNumChunks(Display& display, Viewport* viewport, GeometryChunk* const* chunks,
                               const LightList* const* lights, const Matrix4* worlds, int count) {
    for (int i = 0; i < count; ++i) RenderChunk(display, viewport, *chunks[i], lights[i], worlds[i]);
}

void Material::AddProperty(const PString& name, const PString& value) { properties_.emplace_back(name, value); }

// Returns the first match. AddProperty appends without looking for the name, so after adding "a" =
// "1" and then "a" = "2" this gives "1", while both entries still count in GetNumProperties.
PString Material::GetPropertyString(const PString& name) const {
    for (const auto& property : properties_)
        if (property.first == name) return property.second;
    return PString();
}

// Gives the name, not the value; pass it to the overload above to get the value. An index out of
// range yields the empty string.
PString Material::GetPropertyString(int index) const {
    return index >= 0 && index < GetNumProperties() ? properties_[index].first : PString();
}

// Equal type and slot 0 texture name give equal hashes, which brings such materials together in a
// sort. Different ones may collide, so the key must not be used as an identity.
uint32_t Material::GetSortKey() const {
    const TextureDefinition* base = GetTextureDefinition(0);
    size_t hash = std::hash<std::string_view>()(GetTypeName().View()) * 31 +
                  std::hash<std::string_view>()(base ? base->name.View() : std::string_view());
    // Keeps the top bit free for transparency, so blended materials sort after all others: a hash
    // ending in 0x9234ABCD gives 0x1234ABCD when opaque and 0x9234ABCD when blended. Masked and
    // unknown hints count as opaque here.
    uint32_t key = static_cast<uint32_t>(hash) & 0x7FFFFFFF;
    return alphaHint_ == kAlphaBlended ? key | 0x80000000u : key;
}

// SetOpacity does not call this, so it has to be run after an opacity change for the sort key to
// follow. It overwrites a hint set by hand, kAlphaMasked included.
void Material::CacheAlphaHint() { alphaHint_ = opacity_ < 1 ? kAlphaBlended : kAlphaOpaque; }

// The opacity comes from the caller, not from opacity_, so a draw can fade a material without
// changing it. A null view or null lights leaves those parts of the state as LightingState starts
// them.
void Material::SetLightingState(Display& display, const Matrix4* view, const GeometryChunk&,
                                const VertexProgram* program, const LightList* lights, const Matrix4&,
                                float opacity) const {
    LightingState lighting;
    lighting.hasViewTransform = view != nullptr;
    if (view) lighting.viewTransform = *view;
    lighting.ambient = ambient_;
    lighting.diffuse = diffuse_;
    lighting.specular = specular_;
    lighting.emissive = emissive_;
    lighting.opacity = opacity;
    if (lights) lighting.lights = lights->lights;
    lighting.program = program;
    display.SetLightingState(std::move(lighting));
}

void Material::SetTextureDefinition(int slot, const PString& name, float value) { definitions_[slot] = {name, value}; }

// The pointer leads into the map: it stays valid while other slots are added, but setting the same
// slot again changes what it shows.
const Material::TextureDefinition* Material::GetTextureDefinition(int slot) const {
    auto it = definitions_.find(slot);
    return it == definitions_.end() ? nullptr : &it->second;
}

void Material::SetDisplayMaterialProperties(const DisplayMaterial& colours) {
    ambient_ = colours.ambient;
    diffuse_ = colours.diffuse;
    specular_ = colours.specular;
    emissive_ = colours.emissive;
    power_ = colours.power;
}

DisplayMaterial Material::GetDisplayMaterial() const { return {ambient_, diffuse_, specular_, emissive_, power_}; }

// The manager, the plug-in reference and the saved blend state are left out, as they belong to the
// one object. Texture definitions are copied, but no texture objects. A new setting must be added
// to this list, or copies will silently lose it.
void Material::InitInstance(const Material& from, Material& to) {
    to.power_ = from.power_;
    to.value_ = from.value_;
    to.creationType_ = from.creationType_;
    to.ambient_ = from.ambient_;
    to.diffuse_ = from.diffuse_;
    to.specular_ = from.specular_;
    to.emissive_ = from.emissive_;
    to.opacity_ = from.opacity_;
    to.resourcePriority_ = from.resourcePriority_;
    to.alphaHint_ = from.alphaHint_;
    to.flags_ = from.flags_;
    to.sourceBlend_ = from.sourceBlend_;
    to.destBlend_ = from.destBlend_;
    to.requestName_ = from.requestName_;
    to.definitions_ = from.definitions_;
    to.properties_ = from.properties_;
}

// There is room for one saved state, so a second save before RestoreBlendState replaces the first.
void Material::SaveBlendState(const Display& display) {
    savedBlendEnable_ = display.GetAlphaBlendEnable();
    display.GetBlendFunction(savedSourceBlend_, savedDestBlend_);
}

void Material::RestoreBlendState(Display& display) const {
    display.SetAlphaBlendEnable(savedBlendEnable_);
    display.SetBlendFunction(savedSourceBlend_, savedDestBlend_);
}

}  // namespace Qub
