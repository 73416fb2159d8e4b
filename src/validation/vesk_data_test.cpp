// The shipped validation data (data/VeskData) against what the program
// relies on: a top-level definition for every kind of the kind table, every
// definition, named list, rule and type word that a definition names, the
// tags the upgrade writes, complete region and class lists, and a text for
// every message the library reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "assetdb/category_tables.h"
#include "validation/built_data_folder.h"
#include "validation/legacy_upgrade.h"
#include "validation/messages.h"
#include "validation/tag_rules.h"
#include "validation/vesk_test_fixture.h"

namespace VeskLib {
namespace {

namespace fs = std::filesystem;

// The build's copy of data/VeskData.
const fs::path kShippedData = BuiltDataFolder();

// Base for the tests of the shipped data. They use EXPECT and name the place in each failure, so
// that one run lists every fault in the data.
class VeskDataTest : public VeskTest {
protected:
    // The library restarted on a copy of the shipped data, so that shut-down
    // writes its personal details into the copy.
    void SetUp() override {
        VeskTest::SetUp();
        // Files the base fixture wrote under the same name are replaced, as copy_file fails on an
        // existing target without that option. The loop does not descend and copy_file refuses a
        // directory, so the shipped folder has to stay flat.
        for (const auto& entry : fs::directory_iterator(kShippedData))
            fs::copy_file(entry.path(), fs::path(DataFolder()) / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        // The first start read the fixture's own files. The definitions are loaded by hand because
        // these tests load no container, and the handle is taken last so that it belongs to the
        // restarted data manager.
        Restart();
        Data().LoadDefinitions();
        definitions_ = Data().GetDefinitions();
    }
    SoupHandle Definition(const std::string& name) { return definitions_.GetContainer(Qub::PString(name)); }
    // False both for a name without a definition and for a definition that lacks the flag or sets
    // it to 0, so the tests of obsolete kinds accept either.
    bool IsTopLevel(const std::string& name) { return Definition(name).GetInt("top-level", 0) != 0; }
    // The sub-definition of a tag in the definition or one it inherits directly.
    SoupHandle Subpossibility(const std::string& definition, const std::string& tag) {
        // The definition's own entry wins; otherwise the inherited definitions are tried in their
        // listed order until one has the tag. The names are the tag names below "inherit", not
        // their values. The search goes one level up, so a tag that a parent itself inherits is
        // not found.
        SoupHandle own = Definition(definition);
        SoupHandle sub = own.GetContainer("subpossibilities").GetContainer(Qub::PString(tag));
        SoupHandle inherit = own.GetContainer("inherit");
        for (uint32_t i = 0; !sub.IsValid() && i < inherit.GetTagCount(); ++i)
            sub = definitions_.GetContainer(inherit.GetTagName(i)).GetContainer("subpossibilities").GetContainer(
                Qub::PString(tag));
        return sub;
    }
    // The set is empty for a list that cannot be found as well as for one without entries, so a
    // test for "not empty" covers both.
    std::set<std::string> NamedListEntries(const std::string& file) {
        std::set<std::string> names;
        if (const NamedList* list = Data().FindNamedList(Qub::PString(file)))
            for (const NamedListEntry& entry : *list) names.insert(std::string(entry.name.View()));
        return names;
    }

    SoupHandle definitions_;
};

// Every sub-definition of a definition: its subpossibilities, tagarray and array-element.
template <typename Visit>
void ForEachSubDefinition(const SoupHandle& definition, Visit visit) {
    // Entries below "subpossibilities" are visited under their own tag name.
    SoupHandle subpossibilities = definition.GetContainer("subpossibilities");
    for (uint32_t i = 0; i < subpossibilities.GetTagCount(); ++i)
        visit(std::string(subpossibilities.GetTagName(i).View()), subpossibilities.GetContainerAt(i));
    // These two sit directly in the definition and are visited under the word itself. Without the
    // HasTag test a definition lacking them would be visited with an empty sub-definition, which
    // the caller would then report as a faulty container.
    for (const char* entry : {"tagarray", "array-element"})
        if (definition.HasTag(entry)) visit(entry, definition.GetContainer(entry));
}

TEST_F(VeskDataTest, EveryKindOfTheKindTableAndEveryLookUpNameIsTopLevel) {
    for (const PymKindCategoryRow& row : PymKindCategoryTable()) EXPECT_TRUE(IsTopLevel(row.kind)) << row.kind;
    // These names are listed by hand because the program looks them up by name; a further name
    // looked up that way has to be added here.
    for (const char* name : {"scenery-trackside", "tunnel", "double-track", "chunky-track", "mesh-reducing-track",
                             "obsolete-track"})
        EXPECT_TRUE(IsTopLevel(name)) << name;
    // Nor may an obsolete kind be checked as if it were current.
    for (const char* name : {"water", "tintory-skin"}) EXPECT_FALSE(IsTopLevel(name)) << name;
}

TEST_F(VeskDataTest, EverythingADefinitionNamesExists) {
    // The type words are written out here, so a new value type has to be added to this set before
    // the data may use it. The rules below come from the program's own table and need no such
    // care.
    std::set<std::string> types = {"float", "string", "int", "bool", "vector2", "vector3", "rgb", "vector4",
                                   "vector5", "floatlist", "combobox", "intcombobox", "listbox", "doublestring",
                                   "kuid", "filepath", "filepathedit", "stringkuid", "kuidbrowser",
                                   "stringkuidbrowser"};
    std::set<std::string> rules;
    for (const TagRuleEntry& entry : TagRuleTable()) rules.insert(std::string(entry.name.View()));
    // These words are sources but not list files, so the search for a named list leaves them out.
    std::set<std::string> treeSources = {"attachment", "mesh-table", "attached-track", "queues"};
    for (uint32_t d = 0; d < definitions_.GetTagCount(); ++d) {
        std::string name(definitions_.GetTagName(d).View());
        SoupHandle definition = definitions_.GetContainerAt(d);
        SoupHandle inherit = definition.GetContainer("inherit");
        for (uint32_t i = 0; i < inherit.GetTagCount(); ++i)
            EXPECT_TRUE(Definition(std::string(inherit.GetTagName(i).View())).IsValid()) << name;
        SoupHandle validation = definition.GetContainer("validation");
        // A definition as a whole may carry one rule, that of unique names. The rules from
        // TagRuleTable belong to the single tags and are checked further down.
        for (uint32_t i = 0; i < validation.GetTagCount(); ++i)
            EXPECT_EQ(validation.GetTagName(i), UniqueNamesRuleName()) << name;
        ForEachSubDefinition(definition, [&](const std::string& tag, const SoupHandle& sub) {
            // Gives failures a path such as "thing/title" to look for in the data.
            std::string where = name + "/" + tag;
            std::string kind(sub.GetString("kind").View());
            // A value needs a known type word, an element an existing element-type, and anything
            // else is taken for a container. A misspelt kind therefore lands in the last branch
            // and fails there for want of container-type0, unless its icon is "smoke".
            if (kind == "value") {
                EXPECT_EQ(types.count(std::string(sub.GetString("type").View())), 1u) << where;
            } else if (kind == "element") {
                EXPECT_TRUE(Definition(std::string(sub.GetString("element-type").View())).IsValid()) << where;
            } else if (sub.GetString("icon") != Qub::PString("smoke")) {
                // The types are numbered from 0 without gaps. The loop stops at the first number
                // missing, so with container-type0 and container-type2 the second would go
                // unchecked; asking for number 0 makes sure that at least one type is looked up.
                EXPECT_TRUE(sub.HasTag("container-type0")) << where;
                for (int i = 0; sub.HasTag(Qub::PString("container-type" + std::to_string(i))); ++i)
                    EXPECT_TRUE(Definition(std::string(
                                    sub.GetString(Qub::PString("container-type" + std::to_string(i))).View()))
                                    .IsValid())
                        << where;
            }
            std::string source(sub.GetString("source").View());
            // An empty source means that the tag names none.
            if (!source.empty() && !treeSources.count(source)) {
                EXPECT_FALSE(NamedListEntries(source).empty()) << where;
            }
            SoupHandle tagRules = sub.GetContainer("validation");
            for (uint32_t i = 0; i < tagRules.GetTagCount(); ++i)
                EXPECT_EQ(rules.count(std::string(tagRules.GetTagName(i).View())), 1u) << where;
        });
    }
    // The type names the checks test by name.
    for (const char* type : {"mesh-element", "effect-corona", "effect-attachment", "smoke"})
        EXPECT_TRUE(Definition(type).IsValid()) << type;
}

TEST_F(VeskDataTest, TheTagsTheUpgradeWritesAreDefinedWhereItWritesThem) {
    // Every kind is paired with every tag of the list. Subpossibility also looks in the directly
    // inherited definitions, so a tag may be defined once in a shared parent.
    for (const PymKindCategoryRow& row : PymKindCategoryTable())
        for (const char* tag : {"kuid", "username", "kind", "kestro-build", "description", "category-class",
                                "category-region", "category-era", "script", "class", "thumbnails", "author",
                                "organisation"})
            EXPECT_TRUE(Subpossibility(row.kind, tag).IsValid()) << row.kind << "/" << tag;
    // Each row pairs a definition with the tags written into it. In the first row "texture" is the
    // definition and also the name of the tag inside it.
    struct Written {
        const char* definition;
        std::vector<const char*> tags;
    } written[] = {
        {"texture", {"texture"}},
        {"groundtexture", {"texture"}},
        {"traincar", {"mesh-table", "bogeys", "soundscript"}},
        {"interior", {"mesh-table", "cameralist", "cameradefault"}},
        {"mocrossing", {"mesh-table", "attached-track"}},
        {"turntable", {"mesh-table", "attached-track"}},
        {"mojunction", {"mesh-table"}},
        {"bogey", {"mesh-table"}},
        {"scenery", {"mesh-table"}},
        {"enginesound", {"soundscript"}},
        {"hornsound", {"soundscript"}},
        {"mesh-element", {"mesh", "auto-create", "anim", "animation-loop-speed", "effects", "night-mesh-base", "att",
                          "att-parent"}},
        {"effect-name", {"kind", "att", "fontcolor", "fontsize", "name"}},
        {"bogey-entry", {"bogey", "reversed"}},
        {"attached-track-entry", {"track", "vertices", "useadjoiningtracktype"}},
        {"thumbnail", {"image", "width", "height"}},
        {"sound-entry", {"sound"}},
    };
    // Keep the rows in step with the upgrade: a tag it writes that has no definition here would be
    // reported as unknown when the upgraded configuration is checked.
    for (const Written& w : written)
        for (const char* tag : w.tags) EXPECT_TRUE(Subpossibility(w.definition, tag).IsValid()) << w.definition << "/" << tag;
    // The words of a stray description stop at every tag a configuration may hold.
    for (const char* tag : {"kuid", "kind", "username", "kestro-build", "description", "mesh-table", "engine"})
        EXPECT_TRUE(IsKnownTopLevelTag(Qub::PString(tag))) << tag;
}

TEST_F(VeskDataTest, TheListsHoldEveryCodeOfTheirTables) {
    std::set<std::string> regions = NamedListEntries("regions.txt");
    for (const PymCountryRow& row : PymCountryTable()) {
        // The code packs two letters into 16 bits, the first in the high byte. 0x4155 gives 0x41
        // and 0x55, which is "AU".
        std::string code = {char((row.code >> 8) & 0xFF), char(row.code & 0xFF)};
        EXPECT_EQ(regions.count(code), 1u) << code;
    }
    std::set<std::string> classes = NamedListEntries("classes.txt");
    // The class codes are stored as text and can be looked up as they stand.
    for (const PymLegacyClassRow& row : PymLegacyClassCategoryTable())
        EXPECT_EQ(classes.count(row.classCode), 1u) << row.classCode;
    // The defaults the upgrade gives an old configuration are in their lists.
    EXPECT_EQ(NamedListEntries("eras.txt").count("1800s"), 1u);
    EXPECT_EQ(classes.count("ZX"), 1u);
    EXPECT_EQ(regions.count("00"), 1u);
}

TEST_F(VeskDataTest, EveryMessageTheLibraryReportsHasAText) {
    // The list is kept by hand, so a new message constant is covered once it is added here. The
    // texts come from the shipped files because SetUp copied those over the fixture's own and
    // restarted the library.
    for (int message :
         {kMsgKinWithoutMesh, kMsgAnimationNotKin, kMsgImageExtension, kMsgMeshExtension, kMsgEmptyFileValue,
          kMsgEmptyTagName, kMsgEmptyCombobox, kMsgEmptyListbox, kMsgEmptyString, kMsgAttachmentNotInMesh,
          kMsgUnknownTag, kMsgNoSmokeDefinition, kMsgDefinitionTrace, kMsgNoTypeDefinition, kMsgNoKindDefinition,
          kMsgBadContainerKind, kMsgMissingCompulsory, kMsgNoKind, kMsgNotInList, kMsgObsoleteTag,
          kMsgNoAttachmentParent, kMsgAlias, kMsgProgressiveMesh, kMsgDataFileUnreadable, kMsgDataFolderUnlisted,
          kMsgErrorPrefix, kMsgWarningPrefix, kMsgNotePrefix, kMsgNoMeshResource, kMsgMeshLockFailed,
          kMsgTextureNotFound, kMsgAnimationCode4, kMsgAnimationCode3, kMsgAnimationCode2,
          kMsgAnimationWithoutMesh, kMsgMeshTextureFailed, kMsgCacheContainer, kMsgNotUnique, kMsgWrongType,
          kMsgNoTypeTag, kMsgNeedsCollateMeshes, kMsgNotPositive, kMsgZero, kMsgOutOfRange, kMsgOwnParent,
          kMsgNoSuchAttachment, kMsgNoSuchLight, kMsgNoLights, kMsgUnpaired, kMsgNullKuid, kMsgKuidUnknown,
          kMsgKuidCategory, kMsgKuidNotOnDisk, kMsgTextureWithoutSource, kMsgTextureSizesDiffer,
          kMsgTextureNotPowerOfTwo, kMsgTextureUnloadable, kMsgScriptMissing, kMsgFloatCount, kMsgNotInSource,
          kMsgSingleLODLevel, kMsgFewChunks, kMsgNoAttachmentsOrAnimations, kMsgDefinitionCycle, kMsgTooDeep})
        EXPECT_FALSE(Data().MessageText(message).IsEmpty()) << message;
}

}  // namespace
}  // namespace VeskLib
