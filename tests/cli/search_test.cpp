// The commands that search the index, list authors, delete every local asset,
// hand out KUIDs, back keywords up and restore them, repair the database and
// set the language, run on small temporary installations: their exact output
// and exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "assetdb/asset_index.h"
#include "assetdb/index_file.h"
#include "config/soup_file.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

const char kOk[] = "OK (0 Errors, 0 Warnings)\n";

// The text in more goes after the fixed tags, so it must be whole configuration lines. The folder
// decides the asset's state: those under local are committed, those under editing are open for
// edit.
void WriteAsset(const TempInstallation& inst, const std::string& folder, const std::string& kuid,
                const std::string& name, const std::string& more = std::string()) {
    inst.WriteFile(folder + "/config.txt", "kuid " + kuid + "\nusername \"" + name +
                                               "\"\nkind \"scenery\"\nkestro-build 3.5\n" + more);
}

// Three committed assets of two authors and one that is only open for edit.
// Display order: Goods Shed, Oak Tree, Signal, Water Tower.
void WriteAssets(const TempInstallation& inst) {
    WriteAsset(inst, "local/hash-65/tower", "<kuid:100:1>", "Water Tower", "category-class \"BH\"\n");
    WriteAsset(inst, "local/hash-66/shed", "<kuid:100:2>", "Goods Shed", "category-class \"BC\"\n");
    WriteAsset(inst, "local/hash-CB/tree", "<kuid:200:3>", "Oak Tree");
    WriteAsset(inst, "editing/signal", "<kuid:100:4>", "Signal", "category-class \"BC\"\n");
}

// The database's settings as the index file holds them; null when it cannot be read.
SoupHandle StoredSettings(const TempInstallation& inst) {
    // The index is a global of the test process, separate from the one in the program that was
    // run. The settings are copied out before Clear empties it, and clearing it keeps one
    // installation's records out of the next call.
    SoupHandle settings;
    if (OpenAndReadAssetIndex(inst.Root() + "/assets.wkx")) settings.CopyFrom(gPymAssetIndex.Settings());
    gPymAssetIndex.Clear();
    return settings;
}

TEST(SearchByCategory, ListsLocalAssetsWhoseCategoriesMatch) {
    TempInstallation inst;
    WriteAssets(inst);
    // The expected lists follow from the categories of the four assets. "BD" takes in BC and BH,
    // so it finds shed, signal and tower but not the tree, which has no category. In "bd;-res"
    // both terms must hold and the minus negates: tower, the BH asset, falls under "res" and drops
    // out. In "res|-bd" one term is enough, so tower comes in by the first and the tree by the
    // second. Results are numbered in display order, by name and not by KUID. A search without a
    // match prints no count and exits with 255.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int exitCode;
    } cases[] = {
        {{"searchbycategory", "BD"},
         "+ 3 : assets matching the specified criteria\n"
         "+ #0 : <kuid:100:2>\n+ #1 : <kuid:100:4>\n+ #2 : <kuid:100:1>\n" + std::string(kOk),
         0},
        {{"SearchByCategory", "bd;-res"},
         "+ 2 : assets matching the specified criteria\n+ #0 : <kuid:100:2>\n+ #1 : <kuid:100:4>\n" +
             std::string(kOk),
         0},
        {{"searchbycategory", "-a", "res|-bd"},
         "+ 2 : assets matching the specified criteria\n+ #0 : <kuid:200:3>\n+ #1 : <kuid:100:1>\n" +
             std::string(kOk),
         0},
        {{"searchbycategory"},
         "+ 4 : assets matching the specified criteria\n"
         "+ #0 : <kuid:100:2>\n+ #1 : <kuid:200:3>\n+ #2 : <kuid:100:4>\n+ #3 : <kuid:100:1>\n" + std::string(kOk),
         0},
        {{"searchbycategory", "LOCO"}, kOk, 255},
        {{"searchbycategory", "-a"}, "- <NULL> : Missing category parameter.\nOK (1 Errors, 0 Warnings)\n", 255},
        {{"searchbycategory", "-A", ""}, "- <NULL> : Missing category parameter.\nOK (1 Errors, 0 Warnings)\n", 255},
    };
    for (const Case& c : cases) {
        ProgramResult r = inst.Run(c.args);
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
        EXPECT_EQ(r.err, "");
    }
}

TEST(Authors, OneLinePerAuthorOfCommittedAssets) {
    TempInstallation inst;
    WriteAssets(inst);
    // User -3 is printed under a name, while 100 and 200 appear as numbers after "#". Tower and
    // shed are both by user 100 and share one line.
    WriteAsset(inst, "local/hash-01/bench", "<kuid:-3:5>", "Bench");
    ProgramResult r = inst.Run({"authors"});
    EXPECT_EQ(r.out, "Molvi\n#100\n#200\n" + std::string(kOk));
    EXPECT_EQ(r.exitCode, 0);
}

TEST(FchDeleteAll, DeletesEveryLocalAssetButBuiltinContent) {
    TempInstallation inst;
    WriteAssets(inst);
    WriteAsset(inst, "builtin/1/trains/loco", "<kuid:-3:10>", "Loco");
    ProgramResult r = inst.Run({"fchdeleteall"});
    EXPECT_EQ(r.out, kOk);
    EXPECT_EQ(r.exitCode, 0);
    // The asset open for edit is in this list too: the command removes it along with the committed
    // ones.
    for (const char* folder : {"local/hash-65/tower", "local/hash-66/shed", "local/hash-CB/tree", "editing/signal"})
        EXPECT_FALSE(inst.Exists(folder)) << folder;
    EXPECT_TRUE(inst.Exists("builtin/1/trains/loco/config.txt"));
    // A second process does the search, so the result shows that the deleted assets are gone from
    // what a later run sees, and that builtin content is still found.
    ProgramResult left = inst.Run({"searchbycategory"});
    EXPECT_EQ(left.out, "+ 1 : assets matching the specified criteria\n+ #0 : <kuid:-3:10>\n" + std::string(kOk));
}

// The stored base is the last number handed out, and the search for a free one starts just after
// it. From base 1, number 2 belongs to the shed, so 3 is given; <kuid:200:3> does not block it
// because its user differs. The second run starts from 3, passes over 4, which the asset open for
// edit holds, and gives 5. That 5 is then the base in the settings file.
TEST(GenerateKuid, NextFreeKuidsInTheUsersRange) {
    TempInstallation inst;
    WriteAssets(inst);
    inst.WriteFile("settings/kuid.txt", "base-kuid <kuid:100:1>\n");
    ProgramResult first = inst.Run({"generatekuid"});
    EXPECT_EQ(first.out, "<KUID2:100:3:0>\n" + std::string(kOk));
    EXPECT_EQ(first.exitCode, 0);
    ProgramResult second = inst.Run({"generateKUID"});
    EXPECT_EQ(second.out, "<KUID2:100:5:0>\n" + std::string(kOk));
    SoupHandle settings;
    ASSERT_TRUE(LoadSoupFile(inst.Root() + "/settings/kuid.txt", Qub::PString(), settings));
    EXPECT_EQ(settings.GetKUID("base-kuid", KUID::Null()), KUID(100, 5, 0));
}

TEST(GenerateKuid, WithoutSettingsTheRangeOfNoUser) {
    TempInstallation inst;
    ProgramResult r = inst.Run({"generatekuid"});
    // The base for no user is 1000, as the test of the index write below reads it back, so the
    // first number given is 1001.
    EXPECT_EQ(r.out, "<KUID2:-2:1001:127>\n" + std::string(kOk));
    EXPECT_EQ(r.exitCode, 0);
}

// The settings file may be the user's link to one file that several
// installations share: it is written there, keeping its permissions.
TEST(GenerateKuid, ASettingsFileThatIsALinkIsWrittenWhereItLeads) {
    TempInstallation inst;
    inst.WriteFile("shared/kuid.txt", "base-kuid <kuid:20000000:7>\n");
    // The narrow permissions make a difference visible: a new file put in place of this one would
    // normally get wider ones.
    fs::permissions(inst.Root() + "/shared/kuid.txt", fs::perms(0600));
    fs::create_directories(inst.Root() + "/settings");
    // A relative link target is resolved from the folder that holds the link, here settings, hence
    // the step up to the root.
    fs::create_symlink("../shared/kuid.txt", inst.Root() + "/settings/kuid.txt");
    ProgramResult r = inst.Run({"generatekuid"});
    EXPECT_EQ(r.out, "<KUID2:20000000:8:0>\n" + std::string(kOk));
    // is_symlink looks at the link itself and status at the file behind it. Together they show
    // that the link was not replaced by a plain file and that its target kept its mode.
    EXPECT_TRUE(fs::is_symlink(inst.Root() + "/settings/kuid.txt"));
    EXPECT_EQ(fs::status(inst.Root() + "/shared/kuid.txt").permissions(), fs::perms(0600));
    SoupHandle settings;
    ASSERT_TRUE(LoadSoupFile(inst.Root() + "/shared/kuid.txt", Qub::PString(), settings));
    EXPECT_EQ(settings.GetKUID("base-kuid", KUID::Null()), KUID(20000000, 8, 0));
}

// Every write of the index first brings the settings in step with the user id
// in use: without a settings file that is a fresh base of no user.
TEST(GenerateKuid, AnIndexWriteStoresTheBaseInUse) {
    TempInstallation inst;
    WriteAssets(inst);
    // The command itself does not matter here; the run is needed because it writes the index. No
    // KUID is asked for, so the base stays at 1000 and does not move on to 1001.
    ASSERT_EQ(inst.Run({"echo"}).exitCode, 0);
    ASSERT_TRUE(inst.Exists("assets.wkx"));
    SoupHandle settings;
    ASSERT_TRUE(LoadSoupFile(inst.Root() + "/settings/kuid.txt", Qub::PString(), settings));
    EXPECT_EQ(settings.GetKUID("base-kuid", KUID::Null()), KUID(-2, 1000, 127));
}

TEST(GenerateKuid, ASettingsFileThatCannotBeUsedIsKept) {
    TempInstallation inst;
    const std::string mine = "base-kuid \"my own number\"\n";
    inst.WriteFile("settings/kuid.txt", mine);
    ProgramResult r = inst.Run({"generatekuid"});
    // A KUID line is printed even though none was generated, so a caller has to go by the error
    // line and the exit code 255, not by the presence of a KUID.
    EXPECT_EQ(r.out, "<KUID2:-1:4294967295:127>\n- <NULL> : The KUID settings file \"" + inst.Root() +
                         "/settings/kuid.txt\" holds no valid base-kuid; it is left as it is and no KUID was "
                         "generated.\nOK (1 Errors, 0 Warnings)\n");
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(inst.ReadFile("settings/kuid.txt"), mine);
}

// Running as root, a folder cannot be made unwritable; a file in the place of
// the settings folder is. The base cannot be stored, so no KUID is handed out:
// the next run would hand it out again.
TEST(GenerateKuid, NoKuidIsHandedOutWhenTheBaseCannotBeStored) {
    TempInstallation inst;
    inst.WriteFile("settings", "a file where the folder was\n");
    ProgramResult r = inst.Run({"generatekuid"});
    EXPECT_EQ(r.out, "<KUID2:-1:4294967295:127>\n- <NULL> : The KUID settings file \"" + inst.Root() +
                         "/settings/kuid.txt\" could not be written: no new file can be made in the folder \"" +
                         inst.Root() + "/settings\" (Not a directory); no KUID was generated.\n" +
                         "OK (1 Errors, 0 Warnings)\n");
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(inst.ReadFile("settings"), "a file where the folder was\n");
}

TEST(Keywords, BackupThenImportRoundTripsAndReachesTheIndexFile) {
    TempInstallation inst;
    WriteAssets(inst);
    ProgramResult backup = inst.Run({"backupkeywords", "ignored"});
    EXPECT_EQ(backup.out, kOk);
    EXPECT_EQ(backup.exitCode, 0);
    SoupHandle dump;
    ASSERT_TRUE(LoadSoupFile(inst.Root() + "/KeywordsDump.dat", Qub::PString(), dump, "txt"));
    ASSERT_EQ(dump.GetTagCount(), 4u);
    // The dump follows display order, so Goods Shed comes first although its KUID is not the
    // lowest. The asset open for edit is counted among the four. Without keywords of its own an
    // asset gets the lower-cased words of its name, so "Water Tower" gives "water;tower".
    EXPECT_EQ(dump.GetTagName(0), Qub::PString("<kuid:100:2>"));
    EXPECT_EQ(dump.GetString("<kuid:100:1>"), Qub::PString("water;tower"));

    // One line names an asset of the installation, one a KUID it does not have, and one is no
    // valid entry. The last two must neither fail the import nor add anything.
    inst.WriteFile("KeywordsDump.dat", "<kuid:100:1> \"steam;old\"\n<kuid:999:1> \"nobody\"\njunk line\n");
    ProgramResult import = inst.Run({"importkeywords"});
    EXPECT_EQ(import.out, kOk);
    EXPECT_EQ(import.exitCode, 0);

    // A new process reads the index file, which the import has changed.
    ASSERT_EQ(inst.Run({"backupkeywords"}).exitCode, 0);
    ASSERT_TRUE(LoadSoupFile(inst.Root() + "/KeywordsDump.dat", Qub::PString(), dump, "txt"));
    EXPECT_EQ(dump.GetTagCount(), 4u);
    // Imported keywords come first and the words of the name follow. The count is still four, so
    // the unknown KUID got no record, and the shed, which the dump did not mention, keeps what it
    // had.
    EXPECT_EQ(dump.GetString("<kuid:100:1>"), Qub::PString("steam;old;water;tower"));
    EXPECT_EQ(dump.GetString("<kuid:100:2>"), Qub::PString("goods;shed"));
}

TEST(Keywords, ImportWithoutADumpFails) {
    TempInstallation inst;
    WriteAssets(inst);
    ProgramResult r = inst.Run({"importkeywords"});
    EXPECT_EQ(r.out, "- <NULL> : The keywords could not be read from \"" + inst.Root() +
                         "/KeywordsDump.dat\".\nOK (1 Errors, 0 Warnings)\n");
    EXPECT_EQ(r.exitCode, 255);
}

TEST(RepairDatabase, EachModeOnChangedAndDamagedAssets) {
    const std::string banner = "Repairing asset database (this may take some time)\n";
    // These installations have no interface text file, so the messages appear as their keys. The
    // renamed tower counts as repaired and the shed with its emptied configuration as damaged, and
    // that one error makes the exit code 255. "patcher" reports neither of them, and an unknown
    // mode behaves like none.
    struct Case {
        std::vector<std::string> args;
        std::string lines;
        int exitCode;
    } cases[] = {
        {{"repairdatabase"},
         "; <kuid:100:1> : $pymtask_repair_repaired\n- <kuid:100:2> : $pymtask_repair_damaged\n"
         "OK (1 Errors, 0 Warnings)\n",
         255},
        {{"repairdatabase", "EXTENDED"},
         "; <kuid:100:1> : $pymtask_repair_repaired\n- <kuid:100:2> : $pymtask_repair_damaged\n"
         "OK (1 Errors, 0 Warnings)\n",
         255},
        {{"repairdatabase", "patcher"}, kOk, 0},
        {{"repairdatabase", "anything"},
         "; <kuid:100:1> : $pymtask_repair_repaired\n- <kuid:100:2> : $pymtask_repair_damaged\n"
         "OK (1 Errors, 0 Warnings)\n",
         255},
    };
    for (const Case& c : cases) {
        // Every case starts from its own installation, so what one repair stored cannot hide the
        // changes from the next.
        TempInstallation inst;
        WriteAssets(inst);
        ASSERT_EQ(inst.Run({"echo"}).exitCode, 0);  // the first run builds the index file
        // Both changes are made after the index was built, so that folders and index disagree. The
        // emptied configuration holds no KUID any more, yet the damage is reported under the one
        // the shed had.
        WriteAsset(inst, "local/hash-65/tower", "<kuid:100:1>", "Tall Water Tower");
        inst.WriteFile("local/hash-66/shed/config.txt", "");
        ProgramResult r = inst.Run(c.args);
        EXPECT_EQ(r.out, banner + c.lines) << c.args.back();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
        // A repair moves no asset's files away.
        EXPECT_TRUE(inst.Exists("local/hash-66/shed/config.txt"));
        // is_empty throws when the folder does not exist, so this line also relies on the program
        // having made it.
        EXPECT_TRUE(fs::is_empty(inst.Root() + "/trash"));
    }
}

TEST(RepairDatabase, AnUnchangedInstallationIsQuiet) {
    TempInstallation inst;
    WriteAssets(inst);
    ASSERT_EQ(inst.Run({"echo"}).exitCode, 0);
    ProgramResult r = inst.Run({"repairdatabase"});
    EXPECT_EQ(r.out, "Repairing asset database (this may take some time)\n" + std::string(kOk));
    EXPECT_EQ(r.exitCode, 0);
}

TEST(SetLanguage, KnownCodesAreStoredLowerCased) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int exitCode;
        const char* stored;
    } cases[] = {
        {{"setlanguage", "fr"}, kOk, 0, "fr"},
        {{"setlanguage", "DE"}, kOk, 0, "de"},
        {{"setlanguage", "xx"}, "- <NULL> : Unknown language code.\nOK (1 Errors, 0 Warnings)\n", 255, ""},
        {{"setlanguage"}, "- <NULL> : Missing input langauge id parameter.\nOK (1 Errors, 0 Warnings)\n", 255, ""},
    };
    for (const Case& c : cases) {
        // With a new installation for each case, a language stored by an earlier one cannot show
        // up where a refused code must leave the setting empty.
        TempInstallation inst;
        WriteAssets(inst);  // an index without records is never written
        ProgramResult r = inst.Run(c.args);
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
        // The value is read from the index file after the program has ended, which shows that it
        // was saved and not just accepted. "DE" has to come back as "de".
        EXPECT_EQ(StoredSettings(inst).GetContainer("internet").GetString("language"), Qub::PString(c.stored))
            << c.args.back();
    }
}

}  // namespace
