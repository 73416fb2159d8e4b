/*
 * Checks how databases of substs are opened, counted, cached and purged, against real folders and
 * files in a temporary directory. The fixture notes each successful open in opened_, one entry per
 * use, so that TearDown can give back just the uses a test still holds, even after a failed
 * assertion. Only then can the purge delete the databases and unmap their substs, before the
 * folder under them goes. The table outlives a test, so a use left behind would reach the next
 * one.
 */
#include "assetdb/archive_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/file_utils.h"
#include "engine/file.h"
#include "engine/qlog.h"
#include "engine/thread.h"

namespace {

namespace fs = std::filesystem;

// Separators at the ends and upper case must fold away: "BUILTIN/1/" ends as "builtin\1", while a
// lone "/" has nothing left and gives the empty name.
TEST(CanonicalSubstNameTest, SeparatorsAndCaseNameOneSubst) {
    struct Case {
        const char* name;
        const char* canonical;
    } cases[] = {
        {"builtin\\1", "builtin\\1"}, {"builtin/1", "builtin\\1"}, {"BUILTIN/1/", "builtin\\1"},
        {"\\local\\", "local"},       {"Editing", "editing"},       {"", ""},
        {"/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanonicalSubstName(Qub::PString(c.name)), Qub::PString(c.canonical)) << c.name;
}

class ArchiveDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        base_ = fs::temp_directory_path() / ("kestro-archive-" + std::to_string(Qub::Thread::GetProcessId()));
        fs::create_directories(base_ / "builtin" / "1");
        std::ofstream(base_ / "builtin" / "1" / "asset.txt") << "x";
    }
    void TearDown() override {
        for (KestroResourceDatabase* database : opened_) ReleaseArchiveDatabase(database);
        PurgeArchiveDatabases();
        fs::remove_all(base_);
    }
    KestroResourceDatabase* Open(const char* name) {
        KestroResourceDatabase* database = OpenArchiveDatabase(Qub::PString(name), base_.string());
        if (database) opened_.push_back(database);
        return database;
    }
    void Release(KestroResourceDatabase* database) {
        ReleaseArchiveDatabase(database);
        // Takes out one entry only, since a database opened twice stands here twice; erasing both
        // would leave a use that TearDown never returns.
        opened_.erase(std::find(opened_.begin(), opened_.end(), database));
    }

    fs::path base_;
    std::vector<KestroResourceDatabase*> opened_;
};

TEST_F(ArchiveDatabaseTest, OneSubstUnderTwoSpellingsSharesOneDatabase) {
    KestroResourceDatabase* first = Open("builtin\\1");
    KestroResourceDatabase* second = Open("builtin/1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(ArchiveDatabaseUseCount(Qub::PString("builtin\\1")), 2);
    EXPECT_FALSE(first->IsArchive());
    EXPECT_TRUE(PathExists(Qub::PString("builtin/1"), "asset.txt"));

    Release(first);
    Release(second);
    // Unused databases stay cached, their substs mapped, until purged.
    EXPECT_EQ(ArchiveDatabaseUseCount(Qub::PString("builtin\\1")), 0);
    EXPECT_TRUE(Qub::File::IsSubst("builtin\\1"));
    PurgeArchiveDatabases();
    EXPECT_EQ(ArchiveDatabaseUseCount(Qub::PString("builtin\\1")), -1);
    EXPECT_FALSE(Qub::File::IsSubst("builtin\\1"));
}

TEST_F(ArchiveDatabaseTest, ReleasingNothingOrAStrangerChangesNothing) {
    KestroResourceDatabase* database = Open("local");
    ReleaseArchiveDatabase(nullptr);
    KestroResourceDatabase stranger(Qub::PString("stranger"), base_.string());
    ReleaseArchiveDatabase(&stranger);
    EXPECT_EQ(ArchiveDatabaseUseCount(Qub::PString("local")), 1);
    EXPECT_EQ(OpenArchiveDatabase(Qub::PString(""), base_.string()), nullptr);
    EXPECT_EQ(OpenSubstDatabase(Qub::PString()), nullptr);
    Release(database);
}

TEST_F(ArchiveDatabaseTest, FullTableOfDatabasesInUseRefusesAnother) {
    for (int i = 0; i < kMaxArchiveDatabases; ++i)
        ASSERT_NE(Open(("subst" + std::to_string(i)).c_str()), nullptr) << i;
    EXPECT_EQ(Open("one-too-many"), nullptr);
    // A database without uses makes room.
    Release(opened_.front());
    EXPECT_NE(Open("one-too-many"), nullptr);
    // The only use of "subst0" was released, so its slot went to the new database and the count is
    // -1, not the 0 of a cached one.
    EXPECT_EQ(ArchiveDatabaseUseCount(Qub::PString("subst0")), -1);
}

TEST_F(ArchiveDatabaseTest, PackedArchiveIsFoundAsAFileAndReportedUnavailable) {
    std::ofstream(base_ / "Base.QA") << "not a format this program reads";
    fs::create_directories(base_ / "video.qa");  // a folder, not an archive
    fs::create_directories(base_ / "video");
    std::ofstream(base_ / "video" / "clip.txt") << "x";
    std::vector<std::string> lines;
    Qub::Log::SetSink([&](const std::string& line) { lines.push_back(line); });
    KestroResourceDatabase* archive = Open("base");
    KestroResourceDatabase* folder = Open("video");
    // Taken off before the first ASSERT, which may leave the test early: the sink refers to lines,
    // a local of this test.
    Qub::Log::SetSink(nullptr);

    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(archive->IsArchive());
    EXPECT_TRUE(Qub::File::IsArchiveSubst("base"));
    EXPECT_FALSE(PathExists(Qub::PString("base"), "anything.txt"));
    // One line for two opens: the archive is reported under its spelling on disk, the folder not
    // at all.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Base.QA"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("unavailable"), std::string::npos) << lines[0];

    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(folder->IsArchive());
    EXPECT_TRUE(PathExists(Qub::PString("video"), "clip.txt"));
}

TEST_F(ArchiveDatabaseTest, ThreadsOpeningAndReleasingKeepTheCountsRight) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Calls the table directly, because opened_ has no lock and could not be filled
                // from several threads.
                KestroResourceDatabase* a = OpenArchiveDatabase(Qub::PString("local"), base_.string());
                KestroResourceDatabase* b = OpenArchiveDatabase(Qub::PString("editing"), base_.string());
                ReleaseArchiveDatabase(a);
                // This thread still uses b, so the purge must spare it while other threads open
                // and release the same two names.
                if (i % 50 == 0) PurgeArchiveDatabases();
                ReleaseArchiveDatabase(b);
            }
        });
    for (std::thread& t : threads) t.join();
    // 0 when the database is still cached, -1 when a late purge deleted it; either is right, while
    // a positive count would mean a lost release.
    EXPECT_LE(ArchiveDatabaseUseCount(Qub::PString("local")), 0);
    EXPECT_LE(ArchiveDatabaseUseCount(Qub::PString("editing")), 0);
}

}  // namespace
