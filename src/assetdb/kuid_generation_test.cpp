/*
 * Tests how PymKuidSettings turns the base KUID in "settings/kuid.txt" into new KUIDs, and when it
 * must refuse. A test writes the file below its own root, loads it, calls Generate or Save, then
 * compares the returned KUID with what a second settings object reads from disk. Taken ids come
 * from the process-wide gPymAssetIndex, which the tests share with the generator. Failures are
 * expected as a null KUID with one error in the log, while the file or the base in memory stays as
 * it was.
 */
#include "assetdb/kuid_generation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>

#include "assetdb/kuid_settings.h"
#include "assetdb/test_installation.h"

namespace {

class KuidGenerationTest : public TestInstallation {
protected:
    // A settings state read from the test root after the file holds text.
    PymKuidSettings Loaded(const std::string& text) {
        Write("settings/kuid.txt", text);
        PymKuidSettings settings;
        settings.Load(root_.string());
        return settings;
    }
    // The record goes into the global index, because Generate is given no index of its own to
    // search.
    void Index(const KUID& kuid) {
        auto record = std::make_unique<PymAssetRecord>();
        record->kuid = kuid;
        gPymAssetIndex.AppendRecord(std::move(record));
    }
    // The base KUID the file holds now, as a fresh start would read it.
    KUID StoredBase() {
        // A second settings object is used so that the answer comes from the disk and not from the
        // base that the tested object holds in memory.
        PymKuidSettings settings;
        settings.Load(root_.string());
        return settings.BaseKuid();
    }
};

// From base 1000 the first call gives 1001. The second passes over 1002, which an indexed asset
// has, and 1003, which is only the source of an obsoletes entry, and gives 1004. The base stored
// is the last KUID given out, so the skipped ids are not tried again.
TEST_F(KuidGenerationTest, NextContentIdsInTheUsersRangeSkipTakenOnes) {
    PymKuidSettings settings = Loaded("base-kuid <kuid:12345:1000>\n");
    Index(KUID(12345, 1002, 0));
    gPymAssetIndex.obsoletes.Add(KUID(12345, 1003, 0), KUID(12345, 1005, 0));
    EXPECT_EQ(settings.Generate(nullptr), KUID(12345, 1001, 0));
    EXPECT_EQ(settings.Generate(nullptr), KUID(12345, 1004, 0));
    EXPECT_EQ(StoredBase(), KUID(12345, 1004, 0));
    EXPECT_EQ(settings.GetUserId(), 12345);
}

// Loading alone must not create the file. The first KUID is 1001 of user -2, and the version is
// 127 as for the other negative users here.
TEST_F(KuidGenerationTest, WithoutAFileAFreshBaseIsWrittenFirst) {
    PymKuidSettings settings;
    settings.Load(root_.string());
    EXPECT_FALSE(Exists("settings/kuid.txt"));
    EXPECT_EQ(settings.Generate(nullptr), KUID(-2, 1001, 127));
    EXPECT_EQ(StoredBase(), KUID(-2, 1001, 127));
}

TEST_F(KuidGenerationTest, ABaseOfUserMinusTwoLeavesTheCurrentUser) {
    PymKuidSettings settings;
    settings.Load(root_.string());
    // Saving is what makes 5 the current user; the file written next changes the base but not that
    // user.
    ASSERT_TRUE(settings.Save(KUID(5, 40, 0)));
    Write("settings/kuid.txt", "base-kuid <kuid:-2:1500>\n");
    settings.Load(root_.string());
    EXPECT_EQ(settings.BaseKuid(), KUID(-2, 1500, 127));
    // The current user is still 5, so the next KUID starts a fresh base of user 5.
    EXPECT_EQ(settings.Generate(nullptr), KUID(5, 1001, 0));
}

// The file is readable but has no base-kuid tag, so the base is null without being an error,
// unlike a tag with an unusable value.
TEST_F(KuidGenerationTest, ANullBaseOfUserMinusOneStartsAtRandom) {
    PymKuidSettings settings;
    settings.Load(root_.string());
    ASSERT_TRUE(settings.Save(KUID(-1, 5, 127)));  // the current user becomes -1
    Write("settings/kuid.txt", "other 1\n");
    settings.Load(root_.string());
    ASSERT_TRUE(settings.BaseKuid().IsNull());
    const KUID kuid = settings.Generate(nullptr);
    EXPECT_EQ(kuid.user, -2);
    EXPECT_EQ(kuid.version, 127);
    EXPECT_GE(kuid.content, 1);
    // The start is random, so only its range can be checked: 2147483647 / 2 + 1 gives 1073741824
    // as the highest content id.
    EXPECT_LE(kuid.content, std::numeric_limits<int32_t>::max() / 2 + 1);
}

// A base does not always name a usable user: 0, -5 and -2 are reported as -1, while -10 and 7 are
// reported as they stand.
TEST_F(KuidGenerationTest, UserIdOfTheBase) {
    struct Case {
        const char* base;
        int32_t userId;
    } cases[] = {
        {"<kuid:0:5>", -1}, {"<kuid:-5:5>", -1}, {"<kuid:-10:5>", -10}, {"<kuid:7:5>", 7}, {"<kuid:-2:5>", -1},
    };
    for (const Case& c : cases) {
        PymKuidSettings settings = Loaded(std::string("base-kuid ") + c.base + "\n");
        EXPECT_EQ(settings.GetUserId(), c.userId) << c.base;
    }
}

// A refused null leaves the base at 10. A save that succeeds replaces the base-kuid tag and must
// carry over tags that the settings do not use themselves.
TEST_F(KuidGenerationTest, SavingKeepsTheFilesOtherTagsAndRefusesNull) {
    PymKuidSettings settings = Loaded("base-kuid <kuid:9:10>\nfavourite-colour \"green\"\n");
    EXPECT_FALSE(settings.Save(KUID::Null()));
    EXPECT_EQ(settings.BaseKuid(), KUID(9, 10, 0));
    ASSERT_TRUE(settings.Save(KUID(9, 20, 0)));
    const std::string text = Read("settings/kuid.txt");
    EXPECT_NE(text.find("favourite-colour"), std::string::npos) << text;
    EXPECT_EQ(StoredBase(), KUID(9, 20, 0));
}

// A file the user has but the program cannot use is left as it is, and
// nothing is handed out from a guess.
TEST_F(KuidGenerationTest, AnUnusableFileIsNeverWrittenOver) {
    const char* const files[] = {
        "base-kuid \"twelve\"\n",
        "base-kuid <kuid2:5:10:300>\n",
        "base-kuid <kuid:-1:-1>\n",
    };
    for (const char* text : files) {
        // Each text gets a new settings object and log, so a refusal cannot be left over from the
        // text before.
        PymKuidSettings settings = Loaded(text);
        ResultsLog log;
        EXPECT_TRUE(settings.Generate(&log).IsNull()) << text;
        EXPECT_FALSE(settings.Save(KUID(5, 1, 0))) << text;
        EXPECT_EQ(settings.GetUserId(), -1) << text;
        EXPECT_EQ(Read("settings/kuid.txt"), text);
        // This has to be an ASSERT, since LineAt(0) is dereferenced next and needs a line to be
        // there.
        ASSERT_EQ(log.ErrorCount(), 1) << text;
        EXPECT_NE(log.LineAt(0)->text.Std().find("holds no valid base-kuid"), std::string::npos)
            << log.LineAt(0)->text.Std();
    }
}

TEST_F(KuidGenerationTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    // A folder in the place of the file makes reading fail on any platform, without changing
    // permissions. It must not be mistaken for a missing file, which would start a fresh base.
    std::filesystem::create_directories(root_ / "settings/kuid.txt");
    PymKuidSettings settings;
    settings.Load(root_.string());
    ResultsLog log;
    EXPECT_TRUE(settings.Generate(&log).IsNull());
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "settings/kuid.txt"));
    ASSERT_EQ(log.ErrorCount(), 1);
    EXPECT_NE(log.LineAt(0)->text.Std().find("cannot be read"), std::string::npos);
}

// A KUID handed out while the file keeps the old base would be handed out
// again by the next run.
TEST_F(KuidGenerationTest, NoKuidIsHandedOutUnlessTheBaseIsStored) {
    PymKuidSettings settings = Loaded("base-kuid <kuid:12345:1000>\n");
    // With a plain file named "settings", neither the folder nor the file in it can be created, so
    // storing the new base fails after a good load.
    std::filesystem::remove_all(root_ / "settings");
    Write("settings", "a file where the folder was\n");
    ResultsLog log;
    EXPECT_TRUE(settings.Generate(&log).IsNull());
    ASSERT_EQ(log.ErrorCount(), 1);
    EXPECT_NE(log.LineAt(0)->text.Std().find("could not be written"), std::string::npos) << log.LineAt(0)->text.Std();
    // The failed attempt must not move the base in memory: it stays at 1000, and once the folder
    // is back the next call gives 1001, not 1002.
    EXPECT_EQ(settings.BaseKuid(), KUID(12345, 1000, 0));
    EXPECT_EQ(settings.GetUserId(), 12345);

    std::filesystem::remove(root_ / "settings");
    std::filesystem::create_directory(root_ / "settings");
    EXPECT_EQ(settings.Generate(nullptr), KUID(12345, 1001, 0));
    EXPECT_EQ(StoredBase(), KUID(12345, 1001, 0));
}

// 2147483647 is the largest int32_t and is still given out. The call after it must fail and not
// wrap round to a negative content id, and the stored base stays at the last good one.
TEST_F(KuidGenerationTest, TheLastContentIdEndsTheRange) {
    PymKuidSettings settings = Loaded("base-kuid <kuid:5:2147483646>\n");
    EXPECT_EQ(settings.Generate(nullptr), KUID(5, 2147483647, 0));
    ResultsLog log;
    EXPECT_TRUE(settings.Generate(&log).IsNull());
    EXPECT_EQ(log.ErrorCount(), 1);
    EXPECT_EQ(StoredBase(), KUID(5, 2147483647, 0));
}

// The accepted users run from -16777216 to 33554431, and both ends are tested with their
// neighbours outside. Each base has content 5, so an accepted user gets content 6.
TEST_F(KuidGenerationTest, EveryUserIdOfTheKuidRangeGetsKuidsAndNoOtherDoes) {
    const struct {
        int32_t user;
        KUID next;
    } cases[] = {
        {16777215, KUID(16777215, 6, 0)},     {16777216, KUID(16777216, 6, 0)},
        {33554431, KUID(33554431, 6, 0)},     {33554432, KUID::Null()},
        {-16777216, KUID(-16777216, 6, 127)}, {-16777217, KUID::Null()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        PymKuidSettings settings;
        settings.Load(root_.string());
        // Save succeeds even for the two users outside the range; it is Generate that refuses
        // them, with one error.
        ASSERT_TRUE(settings.Save(KUID(c.user, 5, c.user < 0 ? 127 : 0)));
        ResultsLog log;
        EXPECT_EQ(settings.Generate(&log), c.next);
        EXPECT_EQ(log.ErrorCount(), c.next.IsNull() ? 1 : 0);
        if (!c.next.IsNull()) {
            EXPECT_EQ(StoredBase(), c.next);
        }
    }
}

// The process-wide settings cannot be unset again, so the test runs in a
// fresh process of this binary and leaves this one's as it found them.
TEST_F(KuidGenerationTest, TheProcessWideStateFollowsTheSettingsRoot) {
    // The threadsafe style starts the binary again for the child instead of only forking, so the
    // child's settings root is unset when the statement runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code alone. It removes its folder itself, because
    // std::exit leaves without running the fixture's teardown.
    EXPECT_EXIT(
        {
            Write("settings/kuid.txt", "base-kuid <kuid:321:50>\n");
            PymSetKuidSettingsRoot(root_.string());
            const bool ok = PymGetUserId() == 321 && PymGenerateKuid(nullptr) == KUID(321, 51, 0) &&
                            StoredBase() == KUID(321, 51, 0);
            std::filesystem::remove_all(root_);
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
