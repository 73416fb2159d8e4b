#include "assetdb/folder_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "assetdb/archive_database.h"
#include "base/file_utils.h"
#include "engine/file.h"
#include "engine/thread.h"

namespace {

namespace fs = std::filesystem;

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
        root_ = fs::temp_directory_path() / ("kestro-layout-" + std::to_string(Qub::Thread::GetProcessId()));
        fs::create_directories(root_);
        SetRootFolder(root_.string());
    }
    void TearDown() override {
        ReleaseUserDataFolders();
        PurgeArchiveDatabases();
        SetRootFolder(std::string());
        fs::remove_all(root_);
    }
    void Write(const fs::path& relative, const std::string& text) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }
    std::string Read(const fs::path& relative) {
        std::string text;
        std::ifstream(root_ / relative) >> text;
        return text;
    }

    fs::path root_;
};

TEST_F(FolderLayoutTest, HashFolderIsMadeBelowLocal) {
    Qub::PString subst("stale");
    std::string path;
    ASSERT_TRUE(LocalHashFolder(KUID(1, 0, 0), subst, path));
    EXPECT_TRUE(subst.IsEmpty());
    EXPECT_EQ(fs::path(path), root_ / "local" / "hash-01");
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(FolderLayoutTest, BackupMovesTheIndexFileOverTheOldBackup) {
    EXPECT_TRUE(PymBackupIndexFile()) << "no index file: nothing to do";
    EXPECT_FALSE(fs::exists(root_ / "cache" / "assets.bku"));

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
    struct Case {
        const char* name;
        bool found;
    } cases[] = {{"a.texture", true}, {"b.texture", true}, {"c.texture", false}, {"d.tga", false}};
    for (const Case& c : cases)
        EXPECT_EQ(FindTextureDescription(Qub::PString(), (root_ / "tex" / c.name).string()), c.found) << c.name;
}

TEST_F(FolderLayoutTest, UserDataFoldersAndSubstsComeAndGo) {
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

    ReleaseUserDataFolders();
    for (const char* subst : {"data", "video", "local", "trash", "editing", "cache", "settings"})
        EXPECT_EQ(ArchiveDatabaseUseCount(Qub::PString(subst)), 0) << subst;
    EXPECT_FALSE(Qub::File::IsSubst("scripts"));
    EXPECT_FALSE(Qub::File::IsSubst("libraries"));
}

}  // namespace
