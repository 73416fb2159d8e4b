/*
 * Checks the registered plug-in types from the outside: the list itself, the choice of a resource
 * type by file name, and the materials the plug-ins make. The fixture has emptied the list and
 * registered the program's types before each test, so the list can be compared as a whole. The
 * last test repeats a start-up sequence, loading materials by dummy names and then giving some of
 * them textures and skinned chunks.
 */
#include "material/plugin_registration.h"

#include "engine/resource_database.h"
#include "material/material_test_support.h"

namespace Qub {
namespace {

class PluginRegistrationTest : public MaterialTest {};

// The expected rows are written out again here instead of being taken from the table, so an
// accidental change of order, name or identifier shows up.
TEST_F(PluginRegistrationTest, TheTypesAreKnownInOrderUnderTheirNamesAndIdentifiers) {
    struct Expected {
        PluginKind kind;
        const char* name;
        const char* typeId;
    } expected[] = {
        {PluginKind::kMaterial, "kbumpgloss", "F7478888-C721-48AB-B3C0-19621E66554E"},
        {PluginKind::kMaterial, "kbumptex", "E34011F3-C721-48ba-B3C0-19621E408CBD"},
        {PluginKind::kMaterial, "kbumpenv", "0ECEE41C-76E7-47fd-ADBB-0E938E809C03"},
        {PluginKind::kOneTextureMaterial, "konetexnoalpha", "4BB6C98F-6FDF-4cb9-9CE2-7E40B2A78626"},
        {PluginKind::kOneTextureMaterial, "kglossrust", "AFCA4E1B-811A-56EE-89E4-CAB13F9B6712"},
        {PluginKind::kMaterial, "kmpfx", "643AFE90-426A-46EE-C19F-FFA0A471ABD7"},
        {PluginKind::kOneTextureMaterial, "nofogtex", "AB84944B-00A6-4a18-8BAF-4664E98075AA"},
        {PluginKind::kResourceType, "kestro.im", "B9E68EA1-56A3-4a6d-9D5D-C5C020F944E6"},
        {PluginKind::kResourceType, "kestro.pm", "2E8739F0-412F-48c2-9F71-912B659C58B6"},
        {PluginKind::kResourceType, "kestro.lm.txt", "8FCC40D7-8BDD-4d14-B528-65692F5DF710"},
        {PluginKind::kResourceType, "kestro.lm", "8FCC40D7-8BDD-4d14-B528-65692F5DF710"},
        {PluginKind::kResourceType, "convert-tex.txt", "A6805E60-4C54-1278-1111-00010251467D"},
    };
    const std::vector<PluginType>& types = PluginSystem::Types();
    // Has to be a fatal check, because the loop below indexes the expected rows by the size of the
    // registered list.
    ASSERT_EQ(types.size(), std::size(expected));
    for (size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(types[i].kind, expected[i].kind) << i;
        EXPECT_EQ(types[i].name, PString(expected[i].name)) << i;
        EXPECT_EQ(types[i].typeId.text, expected[i].typeId) << i;  // the text as given, case and all
        // Material types must own a plug-in object and resource types must have none.
        bool material = expected[i].kind != PluginKind::kResourceType;
        EXPECT_EQ(static_cast<bool>(types[i].object), material) << i;
        if (!material) {
            EXPECT_EQ(types[i].classId.text, "4C414E80-BBDA-11d4-9AD7-0001025364B8") << i;
        }
    }
}

TEST_F(PluginRegistrationTest, EachResourceTypeServesItsFileEnding) {
    // The rows cover the matching rules. Case does not matter, as BODY.PM shows. A bare .txt is
    // not enough for config.txt, and an ending in the middle of a name, as in kestro.im.old, does
    // not count.
    struct Case {
        const char* file;
        const char* type;  // null: no type makes its resources
    } cases[] = {
        {"body.im", "kestro.im"},
        {"BODY.PM", "kestro.pm"},
        {"body.convert-tex.txt", "convert-tex.txt"},
        {"body.lm", "kestro.lm"},
        {"body.lm.txt", "kestro.lm.txt"},  // the longer ending wins
        {"config.txt", nullptr},
        {"kestro.im.old", nullptr},
    };
    for (const Case& c : cases) {
        const PluginType* type = FindResourceType(c.file);
        if (!c.type) {
            EXPECT_EQ(type, nullptr) << c.file;
            // Ends the case here, since the checks below read through a pointer that is null for
            // these files.
            continue;
        }
        ASSERT_NE(type, nullptr) << c.file;
        EXPECT_EQ(type->name, PString(c.type)) << c.file;
    }
}

TEST_F(PluginRegistrationTest, EachPluginMakesMaterialsThatReportItsTypeName) {
    for (const PluginType& type : PluginSystem::Types()) {
        if (type.kind == PluginKind::kResourceType) continue;
        AutoReference<Material> material = Material::CreateInstance(type.name, &manager());
        ASSERT_TRUE(material) << type.name.c_str();
        // Compares the nodes and not the text: the material's own name and the registered one are
        // built separately, and equal strings must still share one node.
        EXPECT_EQ(material->GetTypeName().NodePointer(), type.name.NodePointer());
        // The material must point back to the very plug-in object that the registry holds.
        EXPECT_EQ(material->GetPlugin(), type.object.Get());
        // A copy is created by type name, so this also shows that each class passes on its own
        // name and not that of its base.
        AutoReference<Material> copy = material->CreateInstance();
        ASSERT_TRUE(copy) << type.name.c_str();
        EXPECT_EQ(copy->GetTypeName(), type.name);
    }
}

// What the validation library's start-up loads: the program's own types and
// the engine's; four names of the list are types nobody registers.
TEST_F(PluginRegistrationTest, TheStartUpMaterialsLoadByTheirDummyNames) {
    struct Case {
        const char* type;
        bool loads;
    } cases[] = {
        {"m.kbumptex", true},        {"m.kbumpcoltex", false}, {"m.kbumpglosscol", false}, {"m.kbumpenv", true},
        {"m.kgroundonetex", false},  {"m.kgroundonetexvs", false}, {"m.konetexnoalpha", true}, {"m.kbumpgloss", true},
        {"m.kglossrust", true},      {"m.notex", true},        {"m.onetex", true},         {"m.nofogtex", true},
        {"m.gloss", true},           {"m.reflect", true},
    };
    std::vector<AutoReference<Material>> loaded;
    for (const Case& c : cases) {
        AutoReference<Material> material;
        // The full name joins both parts, for example KestroDummyLoad.m.kbumptex, and the manager
        // has to find the type kbumptex in it.
        int result = manager().LoadMaterial(PString("KestroDummyLoad.") + c.type, material);
        EXPECT_EQ(result == MaterialManager::kLoadOk, c.loads) << c.type;
        // Of the fourteen names ten are expected to load; the other four should add nothing to the
        // list.
        if (material) loaded.push_back(material);
    }
    AutoReference<Texture> shared = SharedTextureCollection::GetTexture(kernel_->GetTextureManager(), 0);
    ASSERT_TRUE(shared);
    StandardChunkHint hint;
    // The mask 0xF2 clears bits 0, 2 and 3 and keeps the rest, then the skinned bit is set. A byte
    // of 0x0F would become 0x02 before that bit is added. The cast is needed because the
    // arithmetic is done in int.
    hint.flagByte = static_cast<uint8_t>((hint.flagByte & 0xF2) | StandardChunkHint::kSkinned);
    hint.weightsPerVertex = 4;
    hint.bonesPerChunk = 24;
    hint.texCoordSets = 1;
    for (AutoReference<Material>& material : loaded) {
        std::string_view type = material->GetTypeName().View();
        // These two types must accept the shared texture in slot 9 before their chunks are made.
        if (type == "gloss" || type == "reflect") {
            EXPECT_EQ(material->SetTexture(9, shared.Get(), 1.0f), Material::kResultOk);
        }
        // Chunks are asked of the engine's four types alone; for the program's own materials,
        // loading is all that is tested here. One hint serves all four, so a type that changed it
        // would affect those after it.
        if (type == "notex" || type == "onetex" || type == "gloss" || type == "reflect") {
            AutoReference<GeometryChunk> chunk = material->CreateGeometryChunk(3, 1, 3, 0, 0, &hint);
            ASSERT_TRUE(chunk) << type;
            // With four weights per vertex and 24 bones per chunk, the chunk must still be flagged
            // for hardware skinning.
            EXPECT_TRUE(chunk->GetFlags() & GeometryChunk::kHardwareSkinned) << type;
        }
    }
}

}  // namespace
}  // namespace Qub
