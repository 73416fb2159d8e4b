/*
 * Runs the folder layout functions on real files. The hash name is checked by plain values; the
 * other tests share a fixture that makes a directory for this process in the system's temporary
 * area, sets it as the root folder and, after the test, resets state kept outside that directory
 * before deleting it. That matters because the root folder, the index change flags, the substs and
 * the open databases outlive a test. Most tests put files in place with Write, call a function,
 * and then look at the disk, the record or the flags.
 */
#include "assetdb/folder_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "assetdb/archive_database.h"
#include "assetdb/asset_index.h"
#include "assetdb/asset_record.h"
#include "base/file_utils.h"
#include "engine/file.h"
#include "engine/thread.h"

namespace {

namespace fs = std::filesystem;

// The expected digits agree with an exclusive or of the bytes of the first two numbers. For
// 0x12345678 that is 12^34^56^78 = 08; 400722 is 0x061D52 and gives 49, 1234 is 0x04D2 and gives
// D6, and 49^D6 = 9F. The four FF bytes of -1 cancel out, which leaves the 5. The third number has
// no part in it: 2 and 127 change nothing.
TEST(LocalHashFolderNameTest, FoldsUserAndContentIdsIntoTwoHexDigits) {
    struct Case {
        KUID kuid;
        const char* folder;
    } cases[] = {
        {{0, 0, 0}, "hash-00"},        {{1, 0, 0}, "hash-01"},       {{0x10000, 0, 0}, "hash-01"},
        {{0x12345678, 0, 0}, "hash-08"}, {{400722, 1234, 2}, "hash-9F"}, {{-1, 5, 127}, "hash-05"},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalHashFolderName(c.kuid), c.folder) << KUIDToString(c.kuid);
}

class FolderLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // directories.
        root_ = fs::temp_directory_path() / ("kestro-layout-" + std::to_string(Qub::Thread::GetProcessId()));
        fs::create_directories(root_);
        SetRootFolder(root_.string());
    }
    // Also runs after tests that did not call CreateUserDataFolders, or have released already, so
    // ReleaseUserDataFolders has to bear both. The databases are released while the root is still
    // set, and the directory is deleted last.
    void TearDown() override {
        ResetIndexChangeFlags();
        TakeAccumulatedChangeFlags();
        ReleaseUserDataFolders();
        PurgeArchiveDatabases();
        SetRootFolder(std::string());
        fs::remove_all(root_);
    }
    // The stream is a temporary, closed at the end of its statement, so the next call sees the
    // whole text. A file already there is overwritten.
    void Write(const fs::path& relative, const std::string& text) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }
    // Stops at the first white space, and a missing file gives an empty string. Compare one-word
    // texts with it: "only copy" would come back as "only".
    std::string Read(const fs::path& relative) {
        std::string text;
        std::ifstream(root_ / relative) >> text;
        return text;
    }

    fs::path root_;
};

TEST_F(FolderLayoutTest, HashFolderIsMadeBelowLocal) {
    // Starts out non-empty, so that the check below proves the call cleared it.
    Qub::PString subst("stale");
    std::string path;
    ASSERT_TRUE(LocalHashFolder(KUID(1, 0, 0), subst, path));
    EXPECT_TRUE(subst.IsEmpty());
    EXPECT_EQ(fs::path(path), root_ / "local" / "hash-01");
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(FolderLayoutTest, NewLocalFolderLiesInTheHashFolderOfItsKuid) {
    PymAssetRecord record;
    record.kuid = KUID(1, 0, 0);
    ASSERT_TRUE(CreateLocalFolder(record));
    // rfind from position 0 tests for a prefix; what follows "content " is generated and cannot be
    // predicted.
    EXPECT_EQ(record.localFolder.Std().rfind("local/hash-01/content ", 0), 0u) << record.localFolder.Std();
    EXPECT_TRUE(fs::is_directory(root_ / record.localFolder.Std()));
    EXPECT_TRUE(IndexChangeFlags() & kIndexChangedRecords);
    std::string first = record.localFolder.Std();
    EXPECT_FALSE(CreateLocalFolder(record)) << "it has one already";
    EXPECT_EQ(record.localFolder.Std(), first);
}

TEST_F(FolderLayoutTest, NewEditingFolderIsNamedAfterTheAssetWhereThatIsFree) {
    // The second asset of the same name finds the first one's folder holding its copy.
    struct Case {
        // In the first case the colon becomes an underscore and the trailing space goes. The name
        // of blanks leaves nothing to name a folder after, so it gets a generated one.
        const char* name;
        const char* folder;  // "" for a generated name
    } cases[] = {{"My Loco: Blue ", "editing/My Loco_ Blue"}, {"My Loco: Blue ", ""}, {"   ", ""}};
    for (const Case& c : cases) {
        PymAssetRecord record;
        record.kuid = KUID(7, 8, 0);
        record.name = c.name;
        ASSERT_TRUE(CreateEditingFolder(record)) << c.name;
        const std::string& folder = record.editingFolder.Std();
        if (*c.folder) {
            EXPECT_EQ(folder, c.folder);
        } else {
            EXPECT_EQ(folder.rfind("editing/edit ", 0), 0u) << folder;
        }
        EXPECT_TRUE(fs::is_directory(root_ / folder)) << folder;
        // Gives the folder content before the next case asks for the same name; the test below
        // covers a folder that is still empty.
        Write(fs::path(folder) / "config.txt", "copy");
        EXPECT_FALSE(CreateEditingFolder(record)) << "open for edit already";
    }
}

TEST_F(FolderLayoutTest, AnEmptyEditingFolderThatARecordHoldsIsNotHandedOutAgain) {
    auto first = std::make_unique<PymAssetRecord>();
    first->kuid = KUID(7, 8, 0);
    first->name = "Twin";
    // The index owns the record from here on, and held stays usable until the Clear at the end,
    // which the fixture does not do itself.
    PymAssetRecord* held = gPymAssetIndex.AppendRecord(std::move(first));
    ASSERT_TRUE(CreateEditingFolder(*held));
    EXPECT_EQ(held->editingFolder.Std(), "editing/Twin");

    PymAssetRecord second;
    second.kuid = KUID(7, 9, 0);
    second.name = "Twin";
    ASSERT_TRUE(CreateEditingFolder(second));
    EXPECT_EQ(second.editingFolder.Std().rfind("editing/edit ", 0), 0u) << second.editingFolder.Std();
    EXPECT_TRUE(fs::is_directory(root_ / "editing" / "Twin")) << "the first record's empty folder stays";
    gPymAssetIndex.Clear();
}

TEST_F(FolderLayoutTest, BackupMovesTheIndexFileOverTheOldBackup) {
    EXPECT_TRUE(PymBackupIndexFile()) << "no index file: nothing to do";
    EXPECT_FALSE(fs::exists(root_ / "cache" / "assets.bku"));

    // Three different texts, so that the one found in the backup tells which file ended up there.
    Write("assets.wkx", "current");
    Write("cache/assets.bku", "older");
    Write("cache/assets.wkx", "unfinished");
    EXPECT_TRUE(PymBackupIndexFile());
    EXPECT_FALSE(fs::exists(root_ / "assets.wkx"));
    EXPECT_FALSE(fs::exists(root_ / "cache" / "assets.wkx"));
    EXPECT_EQ(Read("cache/assets.bku"), "current");
}

TEST_F(FolderLayoutTest, ScrambledScriptsWithTheirSourceBesideThemAreRemoved) {
    Write("scripts/a.gs", "source");
    Write("scripts/a.gse", "stale");
    Write("scripts/b.gse", "only copy");
    Write("scripts/deep/c.gs", "source");
    // Differs from c.gs in case and lies one folder down, so removal needs both a match that
    // ignores case and a walk into sub-folders.
    Write("scripts/deep/C.GSE", "stale, named on another system");
    EXPECT_TRUE(RemoveStaleScrambledScripts(Qub::PString(), (root_ / "scripts").string()));
    EXPECT_FALSE(fs::exists(root_ / "scripts" / "a.gse"));
    EXPECT_TRUE(fs::exists(root_ / "scripts" / "a.gs"));
    EXPECT_TRUE(fs::exists(root_ / "scripts" / "b.gse"));
    EXPECT_FALSE(fs::exists(root_ / "scripts" / "deep" / "C.GSE"));

    // The same through a subst, and a folder that cannot be listed.
    Write("scripts/d.gs", "source");
    Write("scripts/d.gse", "stale");
    Qub::File::Subst("scripts", (root_ / "scripts").string(), false);
    EXPECT_TRUE(RemoveStaleScrambledScripts(Qub::PString("scripts"), ""));
    EXPECT_FALSE(fs::exists(root_ / "scripts" / "d.gse"));
    Qub::File::Subst("scripts", std::string(), false);
    EXPECT_FALSE(RemoveStaleScrambledScripts(Qub::PString(), (root_ / "missing").string()));
}

TEST_F(FolderLayoutTest, TextureDescriptionMayHaveItsTextForm) {
    Write("tex/a.texture", "x");
    Write("tex/b.texture.txt", "x");
    Write("tex/d.tga.txt", "x");
    // The four cases are the file itself, its text form alone, neither, and a text form beside a
    // name that does not end in ".texture", which does not count.
    struct Case {
        const char* name;
        bool found;
    } cases[] = {{"a.texture", true}, {"b.texture", true}, {"c.texture", false}, {"d.tga", false}};
    for (const Case& c : cases)
        EXPECT_EQ(FindTextureDescription(Qub::PString(), (root_ / "tex" / c.name).string()), c.found) << c.name;
}

TEST_F(FolderLayoutTest, UserDataFoldersAndSubstsComeAndGo) {
    // Has to exist before the databases are opened, since it is what makes "data" an archive subst
    // below, while "local" stays a plain folder.
    Write("data.qa", "packed");
    CreateUserDataFolders(root_.string());
    for (const char* folder : {"cache", "trash", "cache/bookmarks", "cache/libraries", "cache/syslibs",
                               "cache/sessions", "cache/water", "local", "editing", "settings"})
        EXPECT_TRUE(fs::is_directory(root_ / folder)) << folder;
    for (const char* subst : {"data", "video", "local", "trash", "editing", "cache", "settings"})
        EXPECT_EQ(ArchiveDatabaseUseCount(Qub::PString(subst)), 1) << subst;
    EXPECT_TRUE(Qub::File::IsArchiveSubst("data"));
    EXPECT_FALSE(Qub::File::IsArchiveSubst("local"));
    EXPECT_TRUE(Qub::File::IsSubst("scripts"));
    EXPECT_TRUE(Qub::File::IsSubst("libraries"));

    // The index backs its file up through the layout before its first change.
    Write("assets.wkx", "current");
    // The backup happens inside this call, so the index file must be written first.
    MarkIndexChanged(kIndexChangedRecords);
    EXPECT_EQ(Read("cache/assets.bku"), "current");

    ReleaseUserDataFolders();
    for (const char* subst : {"data", "video", "local", "trash", "editing", "cache", "settings"})
        EXPECT_EQ(ArchiveDatabaseUseCount(Qub::PString(subst)), 0) << subst;
    EXPECT_FALSE(Qub::File::IsSubst("scripts"));
    EXPECT_FALSE(Qub::File::IsSubst("libraries"));
}

}  // namespace
