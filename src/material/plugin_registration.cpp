/*
 * Keeps one table of the program's plug-in types and enters it in the engine's plug-in system row
 * by row. A material row carries a function that makes its plug-in object, while a resource row
 * carries a factory for resources; the field that does not apply is null. The order of the rows is
 * the order of registration, so moving a row changes what the engine sees.
 */
#include "material/plugin_registration.h"

#include <new>

#include "engine/plugin.h"
#include "material/kestro_bump_material_plugins.h"
#include "material/kestro_gloss_rust_material_plugin.h"
#include "material/kestro_multi_pfx_material_plugin.h"
#include "material/kestro_one_texture_plugins.h"
#include "mesh/kestro_mesh_resources.h"
#include "texture/compress_ascii_resource.h"

namespace {

// One row of the table. The defaults let a row stop early, as the material rows do before the file
// ending. An identifier need not be unique: kestro.lm.txt and kestro.lm share theirs and their
// factory, and differ in name and ending.
struct Registration {
    Qub::PluginKind kind;
    const char* name;
    const char* typeId;
    const char* classId;
    Qub::ResourceFactory createResource = nullptr;
    Qub::PluginObject* (*createPlugin)() = nullptr;  // material types: their plug-in
    const char* fileEnding = "";                     // resource types: the file ending they serve
};

// A new plug-in object, or null when its memory cannot be had.
template <typename Plugin>
Qub::PluginObject* NewPlugin() {
    // The nothrow form turns a failed allocation into null, which RegisterPlugins checks for.
    // Being a template without arguments, the function has a plain address for each plug-in class
    // that the table can store.
    return new (std::nothrow) Plugin();
}

constexpr const char* kResourceFamily = "4C414E80-BBDA-11d4-9AD7-0001025364B8";

// Creation order is part of the contract with the engine.
const Registration kRegistrations[] = {
    {Qub::PluginKind::kMaterial, "kbumpgloss", "F7478888-C721-48AB-B3C0-19621E66554E", "", nullptr,
     &NewPlugin<Qub::KestroBumpGlossMaterialPlugin>},
    {Qub::PluginKind::kMaterial, "kbumptex", "E34011F3-C721-48ba-B3C0-19621E408CBD", "", nullptr,
     &NewPlugin<Qub::KestroBumpMaterialPlugin>},
    {Qub::PluginKind::kMaterial, "kbumpenv", "0ECEE41C-76E7-47fd-ADBB-0E938E809C03", "", nullptr,
     &NewPlugin<Qub::KestroBumpEnvMaterialPlugin>},
    {Qub::PluginKind::kOneTextureMaterial, "konetexnoalpha", "4BB6C98F-6FDF-4cb9-9CE2-7E40B2A78626", "", nullptr,
     &NewPlugin<Qub::KestroOneTexNoAlphaMaterialPlugin>},
    {Qub::PluginKind::kOneTextureMaterial, "kglossrust", "AFCA4E1B-811A-56EE-89E4-CAB13F9B6712", "", nullptr,
     &NewPlugin<Qub::KestroGlossRustMaterialPlugin>},
    {Qub::PluginKind::kMaterial, "kmpfx", "643AFE90-426A-46EE-C19F-FFA0A471ABD7", "", nullptr,
     &NewPlugin<Qub::KestroMultiPFXMaterialPlugin>},
    {Qub::PluginKind::kOneTextureMaterial, "nofogtex", "AB84944B-00A6-4a18-8BAF-4664E98075AA", "", nullptr,
     &NewPlugin<Qub::KestroNoFogMaterialPlugin>},
    {Qub::PluginKind::kResourceType, "kestro.im", "B9E68EA1-56A3-4a6d-9D5D-C5C020F944E6", kResourceFamily,
     &KestroIndexedMeshResource::Create, nullptr, "im"},
    {Qub::PluginKind::kResourceType, "kestro.pm", "2E8739F0-412F-48c2-9F71-912B659C58B6", kResourceFamily,
     &KestroProgressiveMeshResource::Create, nullptr, "pm"},
    {Qub::PluginKind::kResourceType, "kestro.lm.txt", "8FCC40D7-8BDD-4d14-B528-65692F5DF710", kResourceFamily,
     &KestroIndexedMeshLODResource::Create, nullptr, "lm.txt"},
    {Qub::PluginKind::kResourceType, "kestro.lm", "8FCC40D7-8BDD-4d14-B528-65692F5DF710", kResourceFamily,
     &KestroIndexedMeshLODResource::Create, nullptr, "lm"},
    {Qub::PluginKind::kResourceType, "convert-tex.txt", "A6805E60-4C54-1278-1111-00010251467D", kResourceFamily,
     &CompressAsciiResource::Create},
};

}  // namespace

// Adds to whatever list is there: it neither empties the list nor looks for names already in it.
void RegisterPlugins() {
    for (const Registration& r : kRegistrations) {
        Qub::PluginType type{r.kind, Qub::PString(r.name), Qub::UId{r.typeId}, Qub::UId{r.classId}, r.createResource};
        type.fileEnding = Qub::PString(r.fileEnding);
        // Null for the resource rows, which are registered without a plug-in object.
        if (r.createPlugin) {
            // Adopt takes over the new object's first reference, so the type entry becomes its
            // owner and nothing here has to release it.
            type.object = Qub::AutoReference<Qub::PluginObject>::Adopt(r.createPlugin());
            // A plug-in that cannot be made costs just its own row. The later rows are still
            // entered, in the same relative order.
            if (!type.object) continue;
        }
        Qub::PluginSystem::Register(std::move(type));
    }
}
