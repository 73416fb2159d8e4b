/*
 * Runs repairs against a small installation on disk and checks what they leave in the index, the
 * change flags and the task. A typical test writes asset folders, calls Rebuild so that index and
 * disk agree, alters the folders behind the index's back and then calls Repair. RecordingTask
 * keeps the titles, statuses and progress, and its status hook lets a test step in at a chosen
 * phase. Interface texts show up as their keys, so the expected statuses and messages are keys
 * too.
 */
#include "assetdb/repair_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "assetdb/lifecycle.h"
#include "assetdb/online_services.h"
#include "assetdb/test_installation.h"

namespace {

// Keeps what a user interface would show.
class RecordingTask : public PymTask {
public:
    void SetProgress(float fraction) override { progress.push_back(fraction); }
    void SetTitle(const std::string& text) override { title = text; }
    void SetStatusText(const std::string& text) override {
        statuses.push_back(text);
        // Called from within the repair, between announcing a phase and starting it, so a hook can
        // cancel the task or start another repair at an exact point.
        if (onStatus) onStatus(text);
    }

    std::string title;
    std::vector<std::string> statuses;
    std::vector<float> progress;
    std::function<void(const std::string&)> onStatus;
};

// Fixture whose repairs all report to the one task_. Its statuses and lines add up over several
// Repair calls, so a test that needs a clean log uses a task of its own.
class RepairTest : public TestInstallation {
protected:
    void Repair(int32_t mode) {
        PymTaskRepairDatabase repair(mode);
        repair.RunInline(task_);
    }
    // The index as the product builds it from the folders on disk.
    void Rebuild() {
        PymRebuildIndex();
        // Building the index raises change flags as well; with them down, a flag seen later comes
        // from the repair.
        ResetIndexChangeFlags();
    }
    PymAssetRecord* Find(const KUID& kuid) { return gPymAssetIndex.FindRecord(kuid); }
    // One line per message: type, asset and text, as in "1 <kuid:100:1> $pymtask_repair_repaired".
    // An empty string means the repair had nothing to report.
    std::string Lines() const {
        std::string text;
        for (size_t i = 0; i < task_.LineCount(); ++i) {
            const ResultsLog::Line* line = task_.LineAt(i);
            Qub::String asset;
            line->asset.ToText(asset);
            text += std::to_string(line->type) + " " + asset.Std() + " " + line->text.Std() + "\n";
        }
        return text;
    }

    RecordingTask task_;
};

// With a single record each per-record phase reports once, at its end: 0.1 + 0.25 = 0.35 for the
// deletes and 0.5 + 0.35 = 0.85 for the changes. The normal mode then goes straight to 1.0,
// because 0.95 is only the start of the dependency phase and is reported by the obsolete phase
// alone.
TEST_F(RepairTest, EachModeRunsItsPhases) {
    const std::vector<std::string> common = {"$pymtask_repair_erasing", "$pymtask_repair_deletes",
                                             "$pymtask_repair_adds", "$pymtask_repair_changes"};
    struct Case {
        int32_t mode;
        std::vector<std::string> more;
        std::vector<float> progress;  // one record
    } cases[] = {
        {kRepairNormal, {"$pymtask_repair_depend"}, {0.1f, 0.35f, 0.5f, 0.85f, 1.0f}},
        {kRepairExtended,
         {"$pymtask_repair_obsolete", "$pymtask_repair_depend"},
         {0.1f, 0.35f, 0.5f, 0.85f, 0.95f, 1.0f}},
        {kRepairPatcher, {}, {0.1f, 0.35f, 0.5f, 0.85f}},
    };
    WriteAsset("local/hash-01/one", "<kuid:100:1>");
    Rebuild();
    for (const Case& c : cases) {
        // A new task for each mode, so that statuses and progress start empty. The index is
        // shared, and as nothing changes on disk no run has a message to log.
        RecordingTask task;
        PymTaskRepairDatabase repair(c.mode);
        repair.RunInline(task);
        std::vector<std::string> expected = common;
        expected.insert(expected.end(), c.more.begin(), c.more.end());
        EXPECT_EQ(task.statuses, expected) << c.mode;
        EXPECT_EQ(task.title, "$pymtask_repair_title");
        ASSERT_EQ(task.progress.size(), c.progress.size()) << c.mode;
        for (size_t i = 0; i < c.progress.size(); ++i) EXPECT_FLOAT_EQ(task.progress[i], c.progress[i]) << c.mode;
        EXPECT_EQ(task.LineCount(), 0u);
    }
}

TEST_F(RepairTest, AnEmptyIndexStillRunsEveryPhase) {
    Repair(kRepairExtended);
    // The four common phases plus the obsolete links and the dependencies; each status is set even
    // when its loop finds no record.
    EXPECT_EQ(task_.statuses.size(), 6u);
    EXPECT_EQ(task_.statuses.back(), "$pymtask_repair_depend");
    EXPECT_EQ(task_.LineCount(), 0u);
}

TEST_F(RepairTest, UnchangedAssetsAreLeftAlone) {
    WriteAsset("local/hash-01/one", "<kuid:100:1>");
    WriteAsset("editing/two", "<kuid:100:2>");
    Rebuild();
    Repair(kRepairNormal);
    EXPECT_EQ(Lines(), "");
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 2);
    // Matching stamps end the re-read before anything is marked, so a repair without findings does
    // not flag the records as changed.
    EXPECT_FALSE(IndexChangeFlags() & kIndexChangedRecords);
}

TEST_F(RepairTest, ChangedAssetsAreReadAgain) {
    WriteAsset("local/hash-01/one", "<kuid:100:1>");
    WriteAsset("local/hash-02/two", "<kuid:100:2>");
    Rebuild();
    Write("local/hash-01/one/config.txt", "kuid <kuid:100:1>\nusername \"Renamed asset\"\nkind \"scenery\"\n");
    // An empty configuration cannot be turned into a record, which is what makes this asset
    // damaged.
    Write("local/hash-02/two/config.txt", "");
    Repair(kRepairNormal);
    EXPECT_EQ(Lines(),
              "1 <kuid:100:1> $pymtask_repair_repaired\n"
              "3 <kuid:100:2> $pymtask_repair_damaged\n");
    // A KUID text without a version part is looked up here as version 0.
    EXPECT_EQ(Find(KUID(100, 1, 0))->name.Std(), "Renamed asset");
    EXPECT_FALSE(Find(KUID(100, 1, 0))->flagsB & kRecordFaulty);
    // The damaged asset keeps its record and is only flagged.
    EXPECT_TRUE(Find(KUID(100, 2, 0))->flagsB & kRecordFaulty);
    EXPECT_TRUE(IndexChangeFlags() & kIndexChangedRecords);
    EXPECT_EQ(task_.ErrorCount(), 1);
}

// Covers three losses: a local folder gone, an editing folder gone, and an editing folder still
// there but empty. The records themselves must survive, as the repair clears locations and does
// not remove entries.
TEST_F(RepairTest, VanishedFoldersLeaveTheRecordWithoutThatLocation) {
    WriteAsset("local/hash-01/one", "<kuid:100:1>");
    WriteAsset("editing/two", "<kuid:100:2>");
    WriteAsset("editing/three", "<kuid:100:3>");
    Rebuild();
    std::filesystem::remove_all(root_ / "local/hash-01/one");
    std::filesystem::remove_all(root_ / "editing/two");
    std::filesystem::remove(root_ / "editing/three/config.txt");  // an editing copy without any file
    Repair(kRepairNormal);
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 3);
    for (int content : {1, 2, 3}) {
        const PymAssetRecord* record = Find(KUID(100, content, 0));
        ASSERT_NE(record, nullptr) << content;
        EXPECT_FALSE(record->IsLocal()) << content;
    }
    EXPECT_TRUE(IndexChangeFlags() & kIndexChangedRecords);
}

TEST_F(RepairTest, NewFoldersAreAddedAndSorted) {
    WriteAsset("local/hash-01/b", "<kuid:100:1>");
    Rebuild();
    WriteAsset("local/hash-02/a", "<kuid:100:2>");
    WriteAsset("editing/c", "<kuid:100:3>");
    Repair(kRepairNormal);
    ASSERT_EQ(gPymAssetIndex.RecordCount(), 3);
    // Each asset is named by its KUID tag, so display order follows the content ids.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gPymAssetIndex.DisplayAt(size_t(i))->kuid, KUID(100, i + 1, 0));
    // The folder is stored relative to the root.
    EXPECT_EQ(Find(KUID(100, 3, 0))->editingFolder.Std(), "editing/c");
}

// The asset has "config.txt" but no "config.chump", and its local folder must still count as
// present.
TEST_F(RepairTest, LocalFoldersWithATextConfigurationStay) {
    WriteAsset("local/hash-01/one", "<kuid:100:1>");
    Rebuild();
    Repair(kRepairNormal);
    EXPECT_EQ(Find(KUID(100, 1, 0))->localFolder.Std(), "local/hash-01/one");
    EXPECT_EQ(Lines(), "");
}

TEST_F(RepairTest, BuiltinContentKeepsItsPlace) {
    WriteAsset("builtin/1/trains/loco", "<kuid:-3:10>");
    WriteAsset("base/scenery/tree", "<kuid:-3:11>");
    Rebuild();
    Repair(kRepairNormal);
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 2);
    // The record keeps the subst name with a backslash and a path relative to that subst, although
    // the files lie under "builtin/1". For this negative user id the version is 127 where the text
    // gives none.
    EXPECT_EQ(Find(KUID(-3, 10, 127))->substName, Qub::PString("builtin\\1"));
    EXPECT_EQ(Find(KUID(-3, 10, 127))->substPath.Std(), "trains/loco");
    EXPECT_TRUE(Exists("builtin/1/trains/loco/config.txt"));
    EXPECT_TRUE(Exists("base/scenery/tree/config.txt"));
    EXPECT_EQ(Lines(), "");
}

// Pairs each kind of change on built-in content with the same change on local content: a vanished
// folder, an altered configuration. A new local folder is added on top. Only the built-in half may
// show up in the index.
TEST_F(RepairTest, PatcherModeTouchesOnlyBuiltinContent) {
    WriteAsset("builtin/1/trains/loco", "<kuid:-3:10>");
    WriteAsset("builtin/1/trains/gone", "<kuid:-3:11>");
    WriteAsset("local/hash-01/one", "<kuid:100:1>");
    WriteAsset("local/hash-02/two", "<kuid:100:2>");
    Rebuild();
    gPymAssetIndex.SetIndexFlag(true);
    std::filesystem::remove_all(root_ / "builtin/1/trains/gone");
    std::filesystem::remove_all(root_ / "local/hash-01/one");
    Write("local/hash-02/two/config.txt", "");
    Write("builtin/1/trains/loco/config.txt", "kuid <kuid:-3:10>\nusername \"Patched\"\nkind \"scenery\"\n");
    WriteAsset("local/hash-03/new", "<kuid:100:3>");
    // A remembered answer set by hand. The patcher run must leave it alone, while the normal run
    // below works it out again and finds nothing missing.
    Find(KUID(100, 2, 0))->flagsB |= kRecordMissingDepsKnown | kRecordMissingDeps;

    Repair(kRepairPatcher);
    EXPECT_EQ(Lines(), "1 <kuid:-3:10> $pymtask_repair_repaired\n");
    EXPECT_EQ(Find(KUID(-3, 10, 127))->name.Std(), "Patched");
    EXPECT_TRUE(Find(KUID(-3, 11, 127))->substPath.IsEmpty());
    // The folder is gone from disk, but the patcher run does not check local locations.
    EXPECT_EQ(Find(KUID(100, 1, 0))->localFolder.Std(), "local/hash-01/one");
    EXPECT_EQ(Find(KUID(100, 3, 0)), nullptr);
    // The emptied configuration of this asset was not read, so nothing found it faulty.
    EXPECT_FALSE(Find(KUID(100, 2, 0))->flagsB & kRecordFaulty);
    EXPECT_TRUE(Find(KUID(100, 2, 0))->flagsB & kRecordMissingDeps);
    EXPECT_TRUE(gPymAssetIndex.IndexFlag());

    Repair(kRepairNormal);
    EXPECT_FALSE(gPymAssetIndex.IndexFlag());
    EXPECT_FALSE(Find(KUID(100, 2, 0))->flagsB & kRecordMissingDeps);
}

TEST_F(RepairTest, ExtendedModeRelinksObsoletesAndResetsTheListing) {
    WriteAsset("local/hash-01/new", "<kuid2:100:1:2>", "obsolete-table\n{\n  0 <kuid:100:7>\n}\n");
    WriteAsset("local/hash-02/old", "<kuid:100:7>");
    Rebuild();
    ASSERT_EQ(gPymAssetIndex.obsoletes.Lookup(KUID(100, 7, 0)), KUID(100, 1, 2));
    // Loses the links on purpose while the configurations stay unchanged, so re-reading changed
    // assets cannot bring them back; only the relink phase can.
    gPymAssetIndex.obsoletes.Clear();
    Find(KUID(100, 7, 0))->flagsA |= kRecordFetchery;

    Repair(kRepairNormal);
    EXPECT_TRUE(gPymAssetIndex.obsoletes.Lookup(KUID(100, 7, 0)).IsNull());
    EXPECT_TRUE(Find(KUID(100, 7, 0))->flagsA & kRecordFetchery);

    Repair(kRepairExtended);
    EXPECT_EQ(gPymAssetIndex.obsoletes.Lookup(KUID(100, 7, 0)), KUID(100, 1, 2));
    // No obsolete table names version 0 of this asset; its own newer version 2 is what the lookup
    // leads to.
    EXPECT_EQ(gPymAssetIndex.obsoletes.Lookup(KUID(100, 1, 0)), KUID(100, 1, 2));
    EXPECT_FALSE(Find(KUID(100, 7, 0))->flagsA & kRecordFetchery);
    EXPECT_FALSE(Find(KUID(100, 7, 0))->IsLatestVersion());
}

// Notes the calls into the download-service client, each with whether the
// database lock was held at that moment.
class ClientCalls : public PymOnlineServices {
public:
    // Registers itself for as long as it lives, so a test has to keep it in scope during the
    // repair.
    ClientCalls() { PymSetOnlineServices(this); }
    ~ClientCalls() override { PymSetOnlineServices(nullptr); }
    void StopFetchery() override { Note("stop"); }
    void StartFetcheryThread() override { Note("start"); }
    void ResetFetchery() override { Note("reset"); }
    bool RequestFetcherySearch() override {
        Note("search");
        return false;
    }
    std::vector<std::string> calls;

private:
    void Note(const char* call) {
        // A call made under the guard gets the suffix " guarded", so one comparison checks both
        // the order of the calls and the locking.
        calls.push_back(std::string(call) + (PymDatabaseLock().HoldsOfThisThread() > 0 ? " guarded" : ""));
    }
};

// The extended repair starts the client over and asks it to search at its
// next poll; stopping it is done outside the guard, as that waits for its thread.
TEST_F(RepairTest, TheExtendedRepairAsksTheClientToSearchAtOnce) {
    // A new client for every mode, so calls do not carry over. The normal and patcher modes must
    // not reach the listing at all.
    for (int32_t mode : {kRepairNormal, kRepairPatcher, kRepairExtended}) {
        ClientCalls client;
        Repair(mode);
        const std::vector<std::string> expected =
            mode == kRepairExtended ? std::vector<std::string>{"reset", "search guarded"} : std::vector<std::string>{};
        EXPECT_EQ(client.calls, expected) << mode;
    }
}

TEST_F(RepairTest, TheCompiledLibraryCacheIsEmptied) {
    Write("cache/libraries/old.gsl", "compiled");
    // The patcher mode does the least, yet the caches are emptied in it too, since that happens
    // before the modes part. The folder itself has to remain.
    Repair(kRepairPatcher);
    EXPECT_FALSE(Exists("cache/libraries/old.gsl"));
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "cache/libraries"));
}

TEST_F(RepairTest, ASecondRepairWhileOneRunsDoesNothing) {
    WriteAsset("local/hash-01/one", "<kuid:100:1>");
    Rebuild();
    Write("local/hash-01/one/config.txt", "kuid <kuid:100:1>\nusername \"Renamed\"\n");
    RecordingTask nested;
    // The second repair starts while the first still holds the running flag. It reports to a task
    // without a hook, so it cannot start a further one.
    task_.onStatus = [&](const std::string& status) {
        if (status != "$pymtask_repair_deletes") return;
        PymTaskRepairDatabase second(kRepairNormal);
        second.RunInline(nested);
    };
    Repair(kRepairNormal);
    EXPECT_EQ(nested.statuses, std::vector<std::string>{"$pymtask_repair_err_duplicate"});
    EXPECT_EQ(nested.LineCount(), 0u);
    // The first repair goes on after the refused one and still finds the changed asset.
    EXPECT_EQ(Lines(), "1 <kuid:100:1> $pymtask_repair_repaired\n");

    // The flag is down again once the first repair is over.
    RecordingTask after;
    PymTaskRepairDatabase third(kRepairPatcher);
    third.RunInline(after);
    EXPECT_EQ(after.statuses.front(), "$pymtask_repair_erasing");
}

// The cancel arrives after the check that precedes the scan, so ScanFolders is still called, but
// with its stop flag already up. The new folder is not added, and the changed asset is not read
// because the next check ends the run.
TEST_F(RepairTest, CancellingStopsBeforeTheNextPhase) {
    WriteAsset("local/hash-01/one", "<kuid:100:1>");
    Rebuild();
    WriteAsset("local/hash-02/two", "<kuid:100:2>");
    Write("local/hash-01/one/config.txt", "kuid <kuid:100:1>\nusername \"Renamed\"\n");
    task_.onStatus = [&](const std::string& status) {
        if (status == "$pymtask_repair_adds") task_.Cancel();
    };
    Repair(kRepairNormal);
    EXPECT_EQ(task_.statuses.back(), "$pymtask_repair_adds");
    EXPECT_EQ(Find(KUID(100, 2, 0)), nullptr);
    EXPECT_EQ(Lines(), "");
}

}  // namespace
