// The materials of a mesh's chunks: the MATL chunk or a text description's
// material read into a material record, the material made from it under its
// decorated name, and the textures it asks for, bound when the resource
// completes its load.
#include <strings.h>

#include "engine/chunk_container.h"
#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/geometry_config_data.h"
#include "engine/material_manager.h"
#include "engine/null_material.h"
#include "engine/one_texture_material.h"
#include "mesh/kestro_indexed_mesh_definition.h"
#include "mesh/kestro_mesh_resources.h"
#include "mesh/mesh_file_reading.h"

using Qub::ByteReader;
using Qub::MeshFileSupport;
using mesh_file::kTagMATL;

namespace {

// The smallest a property can be: two padded strings, each at least its four-byte length, which is
// 0 for an empty text.
constexpr size_t kMinProperty = 8;
// The smallest a texture request can be: a four-byte stage, an empty padded string of four bytes
// and a four-byte parameter.
constexpr size_t kMinTexture = 12;
// A material flag bit: a texture it cannot find (result 2) is no failure.
constexpr uint8_t kFlagTexturesOptional = 8;

// Reads three floats and leaves the colour's fourth component as it was. A failed read leaves the
// whole colour untouched.
bool ReadColour(ByteReader& in, Qub::Colour& colour) {
    float rgb[3];
    if (!in.ReadF32s(rgb, 3)) return false;
    colour.r = rgb[0];
    colour.g = rgb[1];
    colour.b = rgb[2];
    return true;
}

// The file name of a texture request, placed in the resource's folder.
Qub::PString PlacedTexture(const std::string& folder, const Qub::PString& file) {
    // Only the last part of the requested path counts, so with the folder "meshes" a request for
    // "old/wood.texture" becomes "meshes/wood.texture". Placing an already placed name in the same
    // folder gives the same name again, which BindTextures relies on.
    std::string name = Qub::Path::FileName(Qub::ToSystemSeparators(std::string(file.View())));
    return Qub::PString(folder.empty() ? name : Qub::Path::Join(folder, name));
}

}  // namespace

std::string KestroGeometryBaseResource::Folder() const {
    // The name as the file's folders spell it: names are looked up without
    // regard to case, but the messages and texture names show the real ones.
    std::string name = Qub::ToSystemSeparators(std::string(Name().View()));
    std::string real;
    // When the subst has no path for the name, the resource's own spelling stays in use.
    if (Qub::File::SubstPath(std::string(Subst().View()), name, real)) {
        std::string resolved = Qub::ResolvePath(real);
        // The size test comes first because the pointer arithmetic after it would start before the
        // string if the resolved path were shorter. The tail replaces the name only if it differs
        // in nothing but case: "Cars/Body.im" against a path ending in "cars/body.im" gives
        // "cars/body.im".
        if (resolved.size() >= name.size() &&
            strcasecmp(resolved.c_str() + resolved.size() - name.size(), name.c_str()) == 0)
            name = resolved.substr(resolved.size() - name.size());
    }
    std::string folder = Qub::Path::Folder(name);
    // A name without a folder gives an empty string, which PlacedTexture takes as no prefix at
    // all.
    return folder == "." ? std::string() : folder;
}

// The folder is worked out once here, so the materials read with this context need no further path
// lookup. The resource must not be null.
KestroIndexedMeshDefinition::ReadContext::ReadContext(Qub::Display* display, Qub::MaterialManager* materials,
                                                      KestroGeometryBaseResource* resource, uint32_t defaultColour)
    : display(display), materials(materials), resource(resource), defaultColour(defaultColour),
      folder(resource->Folder()) {}

int32_t KestroIndexedMeshDefinition::ReadMaterialChunk(ByteReader& in, const ReadContext& context, uint32_t i) {
    Qub::ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header) || header.tag != kTagMATL) return kMeshBadStructure;
    if (header.version != 102 && header.version != 103) return kMeshUnsupportedVersion;
    MaterialRecord record;
    if (int32_t result = ReadMaterialRecord(in, context, record)) return result;
    Qub::DisplayMaterial& colours = record.colours;
    // Both versions share one record layout, so the specular colour and power of version 102 are
    // read and then replaced. Version 103 keeps its own, with the power raised to at least 10: 4
    // becomes 10, 20 stays.
    if (header.version == 102) {
        colours.specular = Qub::Colour{0, 0, 0, 0};
        colours.power = 10;
    } else if (colours.power < 10) {
        colours.power = 10;
    }
    return CreateChunkMaterial(context, i, record);
}

int32_t KestroIndexedMeshDefinition::ReadMaterialRecord(ByteReader& in, const ReadContext& context,
                                                        MaterialRecord& record) {
    Qub::PString name;
    uint32_t properties = 0;
    // Dividing the bytes left, rather than multiplying the count, cannot overflow. With 40 bytes
    // left at most 5 properties pass, so a false count cannot drive the loop below.
    if (!MeshFileSupport::ReadPaddedString(in, name) || !in.ReadU32(properties) ||
        properties > in.Left() / kMinProperty)
        return kMeshBadStructure;
    record.name = DecoratedMaterialName(context, name);
    for (uint32_t n = 0; n < properties; ++n) {
        Qub::PString key, value;
        if (!MeshFileSupport::ReadPaddedString(in, key) || !MeshFileSupport::ReadPaddedString(in, value))
            return kMeshBadStructure;
        record.properties.emplace_back(key, value);
    }
    uint32_t flag = 0, textures = 0;
    Qub::DisplayMaterial& colours = record.colours;
    // The order of these calls is the file's layout: flag, value, four colours of three floats,
    // power, then the texture count.
    in.ReadU32(flag);
    in.ReadF32(record.value);
    ReadColour(in, colours.ambient);
    ReadColour(in, colours.diffuse);
    ReadColour(in, colours.specular);
    ReadColour(in, colours.emissive);
    in.ReadF32(colours.power);
    if (!in.ReadU32(textures) || textures > in.Left() / kMinTexture) return kMeshBadStructure;
    record.flag = flag != 0;
    // The file stores the emissive colour at twice the material's value, so a stored 1 becomes
    // 0.5. Descriptions hold the final value, which is why CreateMaterial does not halve it.
    colours.emissive = colours.emissive * 0.5f;
    for (uint32_t n = 0; n < textures; ++n) {
        TextureRequest request;
        if (!in.ReadU32(request.stage) || !MeshFileSupport::ReadPaddedString(in, request.file) ||
            !in.ReadF32(request.parameter))
            return kMeshBadStructure;
        request.file = PlacedTexture(context.folder, request.file);
        record.textures.push_back(std::move(request));
    }
    return kMeshOk;
}

// Owner and folder are part of the name so that equal material names in different folders stay
// apart. Owner "car", folder "meshes" and name "body.m.onetex" give "car*meshes*body.m.onetex"; an
// empty folder leaves the two stars side by side.
Qub::PString KestroIndexedMeshDefinition::DecoratedMaterialName(const ReadContext& context, const Qub::PString& name) {
    return Qub::PString(std::string(context.resource->GetOwnerName().View()) + "*" + context.folder + "*" +
                        std::string(name.View()));
}

int32_t KestroIndexedMeshDefinition::CreateMaterial(const ReadContext& context,
                                                    const Qub::GeometryConfigData& description, uint32_t i) {
    // The index must be below the description's chunk count; it is not checked here.
    const Qub::GeometryConfigData::MaterialData& from = description.chunks[i].material;
    MaterialRecord record;
    record.flag = from.twoSided;
    record.value = from.value;
    record.colours = from.colours;
    // Descriptions give the power as a fraction of 128: 0.15625 becomes 20. The lower limit of 10
    // for mesh files is not applied on this path.
    record.colours.power *= 128;
    // Named like a mesh file's material, so that both forms of a mesh make
    // the same materials and a LOD mesh file written from one stores the name.
    record.name = DecoratedMaterialName(context, from.name);
    record.properties = from.properties;
    for (const Qub::GeometryConfigData::Texture& texture : from.textures)
        record.textures.push_back({texture.stage, PlacedTexture(context.folder, texture.file), texture.parameter});
    return CreateChunkMaterial(context, i, record);
}

int32_t KestroIndexedMeshDefinition::MakeMaterial(const ReadContext& context, MaterialRecord& record,
                                                  Qub::AutoReference<Qub::Material>& material) {
    KestroGeometryBaseResource& resource = *context.resource;
    if (Qub::MaterialManager* manager = context.materials) {
        int code = manager->LoadMaterial(record.name, material);
        if (code != Qub::MaterialManager::kLoadOk) {
            // The name is noted as missing even when the fallback below then succeeds.
            resource.AddMissingMaterial(record.name);
            if (!resource.AllowsMaterialFallback())
                return code == Qub::MaterialManager::kLoadUnknownType ? kMeshMaterialNoSuchType : kMeshMaterialRefused;
            Qub::PString base, type;
            // The fallback keeps the base name and swaps the type for the one-texture type. A name
            // that does not split serves whole as the base.
            if (!Qub::MaterialManager::SplitDecoratedMaterialName(record.name, base, type)) base = record.name;
            Qub::PString fallback(std::string(base.View()) + ".m." +
                                  std::string(Qub::OneTextureMaterial::UNDECORATED_TYPE().View()));
            if (manager->LoadMaterial(fallback, material) != Qub::MaterialManager::kLoadOk) return kMeshMaterialRefused;
            // The material keeps the name the mesh asked for, not that of the fallback.
            material->SetRequestName(record.name);
        }
        material->SetResourcePriority(resource.GetPriority());
    } else {
        // Without a material manager a null material stands in, carrying the requested name and
        // type as well as the settings applied below.
        Qub::PString base, type;
        if (!Qub::MaterialManager::SplitDecoratedMaterialName(record.name, base, type)) base = record.name;
        material = Qub::AutoReference<Qub::Material>::Adopt(new Qub::NullMaterial(nullptr));
        material->SetRequestName(record.name);
        material->SetCreationType(type);
    }
    material->SetDisplayMaterialProperties(record.colours);
    // The two-sided bit is cleared before it is set, so a one-sided record also turns it off on a
    // material that came with it on. The other flag bits are kept.
    material->SetFlags(static_cast<uint8_t>((material->GetFlags() & ~Qub::Material::kFlagTwoSided) |
                                            (record.flag ? Qub::Material::kFlagTwoSided : 0)));
    material->SetValue(record.value);
    for (const auto& [key, value] : record.properties) material->AddProperty(key, value);
    return kMeshOk;
}

int32_t KestroIndexedMeshDefinition::CreateChunkMaterial(const ReadContext& context, uint32_t i,
                                                         MaterialRecord& record) {
    Qub::AutoReference<Qub::Material> material;
    // A failure returns before anything is stored, so neither the chunk's slot nor the pending
    // list changes.
    if (int32_t result = MakeMaterial(context, record, material)) return result;
    materials_.Set(i, material.Get());
    // The requests are moved out, so the caller's record has no textures after this. The binding
    // keeps the material and resource for BindDeferredTextures.
    pendingTextures_.push_back({std::move(record.textures), context.resource, material});
    return kMeshOk;
}

void KestroIndexedMeshDefinition::BindTextures(TextureBinding& binding) {
    // Leaving early spares the path lookup in Folder().
    if (binding.requests.empty()) return;
    std::string folder = binding.resource->Folder();
    for (TextureRequest& request : binding.requests) {
        // The names were placed when the record was read; placing them again follows the folder
        // the resource has now.
        request.file = PlacedTexture(folder, request.file);
        int result = binding.material->SetTexture(static_cast<int>(request.stage), binding.resource->Database(),
                                                  request.file, request.parameter);
        bool optional = result == 2 && (binding.material->GetFlags() & kFlagTexturesOptional);
        // A failure is recorded under its placed name and the loop goes on, so one bad texture
        // does not keep the others from being bound.
        if (result != Qub::Material::kResultOk && !optional) failedTextures_.push_back(request);
    }
}

void KestroIndexedMeshDefinition::BindDeferredTextures() {
    for (TextureBinding& binding : pendingTextures_) BindTextures(binding);
    // Emptying the list drops its hold on the materials and makes a second call bind nothing.
    pendingTextures_.clear();
}

int32_t KestroIndexedMeshDefinition::InitializeChunkBuffers(Qub::Display& display) {
    int32_t result = kMeshOk;
    for (uint32_t i = 0; i < chunkCount_; ++i)
        if (!chunks_[i]->InitializeBuffers(display, true)) result = kMeshBufferFailed;
    return result;
}
