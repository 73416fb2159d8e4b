/*
 * Exercises the DataManager through its public calls, on small data files that each test writes
 * itself. Tests of start-up parsing write a file first and then call Restart, after which Data()
 * gives the values read from it. Other tests work on the running singleton, or destroy it to see
 * what shut-down writes and what a new start does. The mesh side is not touched here.
 */
#include "validation/data_manager.h"

#include <gtest/gtest.h>

#include "validation/vesk_test_fixture.h"

namespace VeskLib {
namespace {

using DataManagerTest = VeskTest;

TEST_F(DataManagerTest, StringTableEntriesFollowTheTagNames) {
    WriteData("stringtable.txt", "0 \"zero\"\n1 \"one %s\"\n5 \"five\"\n");
    Restart();
    // The table is as long as the number of entries, not the highest number: three tags give
    // indices 0 to 2. Index 2 is inside but no tag has that name, so it is empty; the tag 5 lies
    // outside.
    EXPECT_EQ(Data().MessageCount(), 3u);
    EXPECT_EQ(Data().MessageText(1), Qub::PString("one %s"));
    EXPECT_EQ(Data().MessageText(2), Qub::PString());
    // Beyond the table, and fields without arguments, stay empty or as written.
    EXPECT_EQ(Data().MessageText(5), Qub::PString());
    EXPECT_EQ(Data().Message(1, {}), Qub::PString("one %s"));
    // The argument itself looks like fields; it must be inserted as plain text and not filled a
    // second time.
    EXPECT_EQ(Data().Message(1, {"%n%s"}), Qub::PString("one %n%s"));
}

TEST_F(DataManagerTest, DataFileLinesBecomeNamedListEntries) {
    // One line per edge case: the first space splits name from value and later spaces stay in the
    // value, CR LF and LF both end a line, an empty line still makes an entry, and the last line
    // needs no line end.
    WriteData("lists.txt", "abc def ghi\r\nsolo\n\nend \n last");
    Restart();
    const NamedList* list = Data().FindNamedList(Qub::PString("lists.txt"));
    ASSERT_NE(list, nullptr);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const NamedListEntry& e : *list) entries.emplace_back(e.name.View(), e.value.View());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                           {"abc", "def ghi"}, {"solo", ""}, {"", ""}, {"end", ""}, {"", "last"}}));
    // Every file of the folder is a list, the string table included.
    EXPECT_NE(Data().FindNamedList(Qub::PString("stringtable.txt")), nullptr);
}

TEST_F(DataManagerTest, FormTemplateIsLowerCasedAndEndsWithBridge) {
    WriteData("newFormTemplate.txt", "Scenery\r\nTRAINCAR\n");
    Restart();
    std::vector<std::string> names;
    for (const Qub::PString& name : Data().GetFormTemplate()) names.emplace_back(name.View());
    // "bridge" is not in the written file; reading the template adds it after the listed names.
    EXPECT_EQ(names, (std::vector<std::string>{"scenery", "traincar", "bridge"}));
}

TEST_F(DataManagerTest, LaterDefinitionFilesReplaceEarlierOnes) {
    WriteData("inheritance.txt", "traincar\n{\n  from \"inheritance\"\n}\nbase 5\n");
    WriteData("kind.txt", "traincar\n{\n  from \"kind\"\n}\n");
    WriteData("container.txt", "traincar\n{\n  from \"container\"\n}\n");
    Restart();
    Data().LoadDefinitions();
    SoupHandle definitions = Data().GetDefinitions();
    EXPECT_EQ(definitions.GetContainer("traincar").GetString("from"), Qub::PString("container"));
    // A value at the top level becomes an empty definition.
    EXPECT_TRUE(definitions.GetContainer("base").IsValid());
    EXPECT_EQ(definitions.GetContainer("base").GetTagCount(), 0u);
    // Three files define traincar, yet it counts once beside base, so replacing leaves no
    // duplicate behind.
    EXPECT_EQ(definitions.GetTagCount(), 2u);
}

TEST_F(DataManagerTest, MissingDataFolderFailsInitialisation) {
    // The running singleton goes first, so that the failing start is judged without an earlier
    // instance.
    DataManager::DestroyInstance();
    EXPECT_FALSE(VeskLibInitialise(Path("bin/NoSuchFolder/")));
}

TEST_F(DataManagerTest, ComboTagListsAndReferencedNames) {
    Tag a, b;
    Data().AddComboTag(&a);
    Data().AddComboTag(&a);
    Data().AddUniqueComboTag(&b);
    Data().AddUniqueComboTag(&b);
    EXPECT_EQ(Data().GetComboTags().size(), 1u);
    // This list takes the same tag twice, unlike the combo list above. ForgetTag then has to
    // remove both entries at once for the list to end up empty.
    EXPECT_EQ(Data().GetUniqueComboTags().size(), 2u);
    Data().ForgetTag(&b);
    EXPECT_TRUE(Data().GetUniqueComboTags().empty());

    EXPECT_FALSE(Data().IsFileReferenced(Qub::PString("default"), Qub::PString("never-registered")));
    // The order matters: the query above answers false but leaves a list under the name, so this
    // lookup finds one instead of null.
    ASSERT_NE(Data().FindNamedContainers(Qub::PString("never-registered")), nullptr);
}

TEST_F(DataManagerTest, LanguageCodesIgnoreCase) {
    // Locale and suffix are separate answers: "uk" and "KR" have a locale of their own but no
    // suffix, while empty and unknown codes fall back to 3081 and none.
    struct Case {
        const char* code;
        uint32_t locale;
        const char* suffix;
    } cases[] = {
        {"", 3081, ""},     {"EN", 3081, ""},  {"uk", 2057, ""},     {"De", 1031, "-DE"},
        {"fr", 1036, "-FR"}, {"KR", 1042, ""}, {"hu", 1038, "-HU"},  {"xx", 3081, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LanguageLocaleId(Qub::PString(c.code)), c.locale) << c.code;
        EXPECT_EQ(StringTableSuffix(Qub::PString(c.code)), c.suffix) << c.code;
    }
}

TEST_F(DataManagerTest, ShutDownWritesThePersonalDetails) {
    // Without the file at the start, what is read below can only come from the shut-down.
    ASSERT_FALSE(Exists("bin/VeskData/personalDetails.txt"));
    Data().GetPersonalDetails().author = Qub::PString("Ann");
    Data().GetPersonalDetails().isInputBoxOn = true;
    DataManager::DestroyInstance();
    SoupHandle details;
    ASSERT_TRUE(LoadSoupFile(Path("bin/VeskData/personalDetails.txt"), Qub::PString(), details));
    EXPECT_EQ(details.GetString("author"), Qub::PString("Ann"));
    // The default of -1 tells a switch written as 0 from one that is missing in the file.
    EXPECT_EQ(details.GetInt("isbanneron", -1), 0);
    EXPECT_EQ(details.GetInt("isinputboxon", -1), 1);
    // The next start reads them back.
    ASSERT_TRUE(VeskLibInitialise(DataFolder()));
    EXPECT_EQ(Data().GetPersonalDetails().author, Qub::PString("Ann"));
    EXPECT_TRUE(Data().GetPersonalDetails().isInputBoxOn);
    EXPECT_FALSE(Data().GetPersonalDetails().isBannerOn);
}

TEST_F(DataManagerTest, CurrentAssetFromAFolderBelowTheRoot) {
    Write("local/hash-01/Shed/config.txt", "kind \"scenery\"\n");
    Data().SetCurrentAsset(Path("local/hash-01/Shed"), Qub::PString());
    // With no location given, "local", the first part below the root, becomes the location and the
    // rest the asset path.
    EXPECT_EQ(Data().GetAssetLocation(), Qub::PString("local"));
    EXPECT_EQ(Data().GetCurrentAssetPath(), Qub::PString("hash-01/Shed"));
    EXPECT_EQ(Data().GetAssetFolder(), Path("local/hash-01/Shed"));
    EXPECT_NE(Data().GetArchiveDatabase(), nullptr);

    // A given location is kept as written, backslash included, and the folder is then the asset
    // path unchanged.
    Data().SetCurrentAsset("kuid 1 2", Qub::PString("builtin\\1"));
    EXPECT_EQ(Data().GetAssetLocation(), Qub::PString("builtin\\1"));
    EXPECT_EQ(Data().GetCurrentAssetPath(), Qub::PString("kuid 1 2"));
}

}  // namespace
}  // namespace VeskLib
