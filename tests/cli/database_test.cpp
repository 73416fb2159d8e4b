// The asset database across runs of the program on temporary installations:
// the first run scans the asset folders and writes the index, later runs read
// it, a missing or damaged index is recovered from its copies or rebuilt, and
// a run killed at any moment, also at each step of a commit, a delete or an
// install, loses no asset.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assetdb/asset_index.h"
#include "assetdb/folder_moves.h"
#include "assetdb/index_file.h"
#include "program_runner.h"
#include "traced_run.h"

namespace {

namespace fs = std::filesystem;

// The content ids of the KUIDs an index file holds; empty when it cannot be read.
std::set<int32_t> ContentIds(const TempInstallation& inst, const std::string& relative) {
    std::set<int32_t> ids;
    if (OpenAndReadAssetIndex(inst.Root() + "/" + relative))
        for (int32_t i = 0; i < gPymAssetIndex.RecordCount(); ++i) ids.insert(gPymAssetIndex.RecordAt(size_t(i))->kuid.content);
    gPymAssetIndex.Clear();
    return ids;
}

// A local asset <kuid:100:id> in its hash folder.
void WriteAsset(const TempInstallation& inst, int id, const std::string& folder = std::string()) {
    char hash[16];
    std::snprintf(hash, sizeof hash, "hash-%02X", (100 ^ id) & 0xFF);
    inst.WriteFile("local/" + std::string(hash) + "/" + (folder.empty() ? "asset " + std::to_string(id) : folder) +
                       "/config.txt",
                   "kuid <kuid:100:" + std::to_string(id) + ">\nusername \"Asset " + std::to_string(id) +
                       "\"\nkind \"scenery\"\nkestro-build 3.5\n");
}

std::set<int32_t> Range(int first, int last) {
    std::set<int32_t> ids;
    for (int i = first; i <= last; ++i) ids.insert(i);
    return ids;
}

void RunOk(const TempInstallation& inst) {
    ProgramResult r = inst.Run({"echo", "x"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.err, "");
}

TEST(Database, FirstRunScansAndWritesTheIndexAndTheNextReadsIt) {
    TempInstallation inst;
    for (int id = 1; id <= 3; ++id) WriteAsset(inst, id);
    inst.WriteFile("editing/edit 1/config.txt", "kuid <kuid:100:50>\nusername \"Being edited\"\n");
    inst.WriteFile("local/hash-07/broken/mesh.im", "no configuration");
    RunOk(inst);
    EXPECT_EQ(ContentIds(inst, "assets.wkx"), (std::set<int32_t>{1, 2, 3, 50}));
    EXPECT_FALSE(inst.Exists("cache/assets.wkx"));
    EXPECT_FALSE(inst.Exists("local/hash-07/broken"));
    EXPECT_EQ(inst.ReadFile("trash/broken/mesh.im"), "no configuration");

    WriteAsset(inst, 4);  // not in the index file: a load does not rescan
    RunOk(inst);
    EXPECT_EQ(ContentIds(inst, "assets.wkx"), (std::set<int32_t>{1, 2, 3, 50}));
}

TEST(Database, RecoveryFromEachCopyKeepsItAndAddsFoldersOnDisk) {
    struct Case {
        const char* copy;
        const char* root;  // what stands in the root instead of the index; null: nothing
    } cases[] = {
        {"cache/assets.wkx", nullptr},
        {"cache/assets.wkx", "damaged"},
        {"cache/assets.bku", nullptr},
        {"cache/assets.bku", "damaged"},
    };
    for (const Case& c : cases) {
        TempInstallation inst;
        for (int id = 1; id <= 3; ++id) WriteAsset(inst, id);
        RunOk(inst);
        fs::rename(inst.Root() + "/assets.wkx", inst.Root() + "/" + c.copy);
        if (c.root) inst.WriteFile("assets.wkx", c.root);
        WriteAsset(inst, 9);
        RunOk(inst);
        EXPECT_EQ(ContentIds(inst, "assets.wkx"), (std::set<int32_t>{1, 2, 3, 9})) << c.copy;
        EXPECT_EQ(ContentIds(inst, "cache/assets.bku"), (std::set<int32_t>{1, 2, 3})) << c.copy;
        EXPECT_FALSE(inst.Exists("cache/assets.wkx")) << c.copy;
    }
}

TEST(Database, DamagedIndexAndCopiesAreRebuilt) {
    TempInstallation inst;
    for (int id = 1; id <= 5; ++id) WriteAsset(inst, id);
    RunOk(inst);
    const std::string good = inst.ReadFile("assets.wkx");
    ASSERT_GT(good.size(), 40u);
    inst.WriteFile("assets.wkx", good.substr(0, good.size() / 2));
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x40;
    inst.WriteFile("cache/assets.wkx", flipped);
    inst.WriteFile("cache/assets.bku", "");
    WriteAsset(inst, 6);
    RunOk(inst);
    EXPECT_EQ(ContentIds(inst, "assets.wkx"), Range(1, 6));
}

// Where the working copy cannot be made (the folder "cache" is a file), the
// index write fails: that is the command's error, and the index file stays.
TEST(Database, AFailedIndexWriteFailsTheCommandAndKeepsTheIndexFile) {
    TempInstallation inst;
    WriteAsset(inst, 1);
    RunOk(inst);
    fs::remove_all(inst.Root() + "/cache");
    inst.WriteFile("cache", "not a folder");
    inst.WriteFile("incoming/two/config.txt", "kuid <kuid:100:2>\nusername \"Two\"\nkind \"scenery\"\n");
    const std::string failed = "- <NULL> : The asset index could not be written to \"" + inst.Root() +
                               "/cache/assets.wkx\"; the index file written before is kept.\n"
                               "OK (1 Errors, 0 Warnings)\n";

    ProgramResult single = inst.Run({"installfrompath", inst.Root() + "/incoming"});
    EXPECT_EQ(single.out, "+ <kuid:100:2> : $pym_installed\n" + failed);
    EXPECT_EQ(single.exitCode, 255);
    EXPECT_EQ(ContentIds(inst, "assets.wkx"), (std::set<int32_t>{1}));

    // In a batch the index is written after the last line, and the failure has a log of its own.
    inst.WriteFile("bin/lines.txt", "echo x\n");
    ProgramResult batch = inst.Run({"@lines.txt"}, inst.Root() + "/bin");
    EXPECT_EQ(batch.out, "x \nOK (0 Errors, 0 Warnings)\n\n" + failed);
    EXPECT_EQ(batch.exitCode, 255);
    EXPECT_EQ(ContentIds(inst, "assets.wkx"), (std::set<int32_t>{1}));
}

// Starts the program on the installation without waiting for it.
pid_t Start(const TempInstallation& inst) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(inst.Root().c_str()) != 0) _exit(120);
        std::string program = inst.Program(), echo = "echo";
        char* argv[] = {program.data(), echo.data(), nullptr};
        execv(program.c_str(), argv);
        _exit(121);
    }
    return pid;
}

TEST(Database, KilledRunsLoseNoAsset) {
    constexpr int kAssets = 2000;
    TempInstallation inst;
    for (int id = 1; id <= kAssets; ++id) WriteAsset(inst, id);
    const std::string index = inst.Root() + "/assets.wkx";
    const std::string working = inst.Root() + "/cache/assets.wkx";
    auto running = [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; };
    auto size = [](const std::string& path) {
        std::error_code error;
        const uintmax_t bytes = fs::file_size(path, error);
        return error ? uintmax_t(0) : bytes;
    };
    std::mt19937 random(12345);
    int killedWhileWriting = 0;
    for (int round = 0; round < 16; ++round) {
        const uintmax_t indexSize = size(index);
        pid_t pid = Start(inst);
        bool caught = false;
        switch (round % 4) {
            case 0:  // the working copy has just been created
                while (!(caught = fs::exists(working)) && running(pid)) {
                }
                break;
            case 1:  // the working copy is half written
                while (!(caught = size(working) > indexSize / 2) && running(pid)) {
                }
                break;
            case 2:  // the old index file is gone and the new one not yet in its place
                while (!(caught = indexSize > 0 && !fs::exists(index)) && running(pid)) {
                }
                break;
            default:  // any moment: scanning, loading, writing or moving
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 300000));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (caught) ++killedWhileWriting;

        RunOk(inst);
        EXPECT_EQ(ContentIds(inst, "assets.wkx"), Range(1, kAssets)) << "round " << round;
        EXPECT_TRUE(fs::is_empty(inst.Root() + "/trash")) << "round " << round;
    }
    EXPECT_GT(killedWhileWriting, 0);
}

// An asset folder as the checks compare it: the configuration's user name
// and every other file with its bytes.
struct FolderForm {
    std::string name;
    std::map<std::string, std::string> files;
    bool operator==(const FolderForm& other) const { return name == other.name && files == other.files; }
};

std::ostream& operator<<(std::ostream& out, const FolderForm& form) {
    out << form.name << " {";
    for (const auto& [file, bytes] : form.files) out << " " << file << "=" << bytes;
    return out << " }";
}

FolderForm ReadForm(const std::string& folder) {
    FolderForm form;
    SoupHandle config;
    if (LoadAssetConfig(folder, Qub::PString(), config)) form.name = std::string(config.GetString("username").View());
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).generic_string();
        if (!entry.is_regular_file() || name == "config.txt" || name == "config.chump") continue;
        form.files[name] = ReadWholeFile(entry.path().string());
    }
    return form;
}

// What an asset may look like after a killed run and the next: its committed
// and its editing folder, each null when the asset has none.
struct AssetState {
    const FolderForm* committed;
    const FolderForm* editing;
};

const FolderForm kOld{"Asset One", {{"wall.tga", "wall"}}};
const FolderForm kEdited{"Asset Two", {{"roof.tga", "roof"}, {"wall.tga", "wall2"}}};
const FolderForm kOther{"Other", {{"readme.txt", "other"}}};
const FolderForm kPackaged{"Asset Three", {{"wall.tga", "wall3"}}};
const FolderForm kNew{"New", {{"new.txt", "new"}}};

void WriteForm(const TempInstallation& inst, const std::string& folder, const std::string& kuid, const FolderForm& form) {
    inst.WriteFile(folder + "/config.txt",
                   "kuid " + kuid + "\nusername \"" + form.name + "\"\nkind \"scenery\"\nkestro-build 3.5\n");
    for (const auto& [name, bytes] : form.files) inst.WriteFile(folder + "/" + name, bytes);
}

// Copies a tree with the modification times of its files, which the index's
// folder stamps are made of.
void CopyTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory()) {
            CopyTree(entry.path(), target);
        } else {
            fs::copy_file(entry.path(), target);
            fs::last_write_time(target, fs::last_write_time(entry.path()));
        }
    }
}

// Everything of an installation but its program, kept to be put back before each killed run.
class Snapshot {
public:
    explicit Snapshot(const TempInstallation& inst) : inst_(inst), saved_(inst.Root() + ".snapshot") {
        for (const auto& entry : fs::directory_iterator(inst.Root()))
            if (entry.path().filename() != "bin") Copy(entry.path(), saved_ / entry.path().filename());
    }
    ~Snapshot() { fs::remove_all(saved_); }
    void Restore() const {
        for (const auto& entry : fs::directory_iterator(inst_.Root()))
            if (entry.path().filename() != "bin") fs::remove_all(entry.path());
        for (const auto& entry : fs::directory_iterator(saved_))
            Copy(entry.path(), fs::path(inst_.Root()) / entry.path().filename());
    }

private:
    static void Copy(const fs::path& from, const fs::path& to) {
        if (fs::is_directory(from)) {
            CopyTree(from, to);
        } else {
            fs::create_directories(to.parent_path());
            fs::copy_file(from, to);
        }
    }
    const TempInstallation& inst_;
    fs::path saved_;
};

// The folders directly inside each hash folder of "local" and inside "editing", root-relative.
std::set<std::string> AssetFoldersOnDisk(const TempInstallation& inst) {
    std::set<std::string> folders;
    auto add = [&](const std::string& relative) {
        if (!fs::is_directory(inst.Root() + "/" + relative)) return;
        for (const auto& entry : fs::directory_iterator(inst.Root() + "/" + relative))
            if (entry.is_directory()) folders.insert(relative + "/" + entry.path().filename().string());
    };
    if (fs::is_directory(inst.Root() + "/local"))
        for (const auto& hash : fs::directory_iterator(inst.Root() + "/local")) add("local/" + hash.path().filename().string());
    add("editing");
    return folders;
}

bool IsEmptyOrMissing(const std::string& path) { return !fs::exists(path) || fs::is_empty(path); }

// After the run that followed a killed one: the index reads, each of its
// records names folders that are there and whole in one of the asset's
// allowed states, its name is that of its content, no asset folder is left
// without a record, and nothing temporary or moved aside is left.
void ExpectWholeAssets(const TempInstallation& inst, const std::map<int32_t, std::vector<AssetState>>& allowed,
                       const std::string& when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(OpenAndReadAssetIndex(inst.Root() + "/assets.wkx"));
    std::set<std::string> recorded;
    std::set<int32_t> present;
    for (int32_t i = 0; i < gPymAssetIndex.RecordCount(); ++i) {
        const PymAssetRecord* record = gPymAssetIndex.RecordAt(size_t(i));
        const int32_t id = record->kuid.content;
        present.insert(id);
        std::string committed = record->localFolder.Std();
        if (!record->substPath.IsEmpty()) committed = "local/" + record->substPath.Std();
        const std::string editing = record->editingFolder.Std();
        FolderForm committedForm, editingForm;
        for (const auto& [folder, form] : {std::pair{committed, &committedForm}, std::pair{editing, &editingForm}}) {
            if (folder.empty()) continue;
            recorded.insert(folder);
            ASSERT_TRUE(fs::is_directory(inst.Root() + "/" + folder)) << id << " records a missing " << folder;
            *form = ReadForm(inst.Root() + "/" + folder);
        }
        ASSERT_TRUE(allowed.count(id)) << "an unknown asset " << id;
        bool matched = false;
        for (const AssetState& state : allowed.at(id)) {
            matched = matched || ((state.committed ? committed.size() && committedForm == *state.committed : committed.empty()) &&
                                  (state.editing ? editing.size() && editingForm == *state.editing : editing.empty()));
        }
        EXPECT_TRUE(matched) << id << ": committed " << (committed.empty() ? "none" : committed) << " "
                             << committedForm << ", editing " << (editing.empty() ? "none" : editing) << " "
                             << editingForm;
        EXPECT_EQ(record->name.Std(), committed.empty() ? editingForm.name : committedForm.name) << id;
    }
    for (const auto& [id, states] : allowed) {
        bool mayBeAbsent = false;
        for (const AssetState& state : states) mayBeAbsent = mayBeAbsent || (!state.committed && !state.editing);
        if (!mayBeAbsent) {
            EXPECT_TRUE(present.count(id)) << id << " is gone";
        }
    }
    gPymAssetIndex.Clear();
    for (const std::string& folder : AssetFoldersOnDisk(inst)) {
        EXPECT_TRUE(recorded.count(folder)) << folder << " has no record";
        EXPECT_FALSE(IsTemporaryFolderName(fs::path(folder).filename().string())) << folder;
    }
    EXPECT_TRUE(IsEmptyOrMissing(inst.Root() + "/" + kDiscardFolderName));
    EXPECT_TRUE(IsEmptyOrMissing(inst.Root() + "/trash"));
}

// Runs the command once to count its file-changing calls, then once killed
// on entry to each of them, each time on the installation as it was, with
// the next run checked to find every asset whole.
void KillAtEveryStep(const TempInstallation& inst, const std::vector<std::string>& command,
                     const std::map<int32_t, std::vector<AssetState>>& allowed,
                     const std::map<int32_t, std::vector<AssetState>>& finished) {
    if (!TracingAvailable()) GTEST_SKIP() << "the system does not let a test trace its child";
    const Snapshot before(inst);
    const TracedResult whole = RunTraced(inst, command, TracedRun());
    ASSERT_EQ(whole.result.exitCode, 0) << whole.result.out;
    RunOk(inst);
    ExpectWholeAssets(inst, finished, "not killed");
    ASSERT_GT(whole.fileChanges, 5);
    for (int step = 1; step <= whole.fileChanges; ++step) {
        before.Restore();
        TracedRun how;
        how.killAt = step;
        RunTraced(inst, command, how);
        RunOk(inst);
        ExpectWholeAssets(inst, allowed, "killed at file change " + std::to_string(step));
        if (::testing::Test::HasFailure()) return;
    }
}

// Asset 1 committed, in "local/hash-65/Asset 1"; asset 2 beside it, never touched.
void WriteTwoAssets(const TempInstallation& inst) {
    WriteForm(inst, "local/hash-65/Asset 1", "<kuid:100:1>", kOld);
    WriteForm(inst, "local/hash-66/Other", "<kuid:100:2>", kOther);
}

TEST(Database, ACommitKilledAtAnyStepLeavesTheOldOrTheNewAssetAndNoEditLost) {
    TempInstallation inst;
    WriteTwoAssets(inst);
    ASSERT_EQ(inst.Run({"edit", "<kuid:100:1>"}).exitCode, 0);
    fs::remove(inst.Root() + "/editing/Asset One/wall.tga");
    WriteForm(inst, "editing/Asset One", "<kuid:100:1>", kEdited);
    KillAtEveryStep(inst, {"commit", "<kuid:100:1>"},
                    {{1, {{&kOld, &kEdited}, {&kEdited, &kEdited}, {&kEdited, nullptr}}}, {2, {{&kOther, nullptr}}}},
                    {{1, {{&kEdited, nullptr}}}, {2, {{&kOther, nullptr}}}});
}

TEST(Database, ADeleteKilledAtAnyStepLeavesTheAssetWholeOrGone) {
    TempInstallation inst;
    WriteTwoAssets(inst);
    ASSERT_EQ(inst.Run({"edit", "<kuid:100:1>"}).exitCode, 0);
    KillAtEveryStep(inst, {"delete", "<kuid:100:1>"},
                    {{1, {{&kOld, &kOld}, {&kOld, nullptr}, {nullptr, nullptr}}}, {2, {{&kOther, nullptr}}}},
                    {{1, {{nullptr, nullptr}}}, {2, {{&kOther, nullptr}}}});
}

// An installation holding asset 1 and 2 and a package of the given assets,
// made on another installation from their packaged forms.
void WritePackage(const TempInstallation& inst, const std::vector<std::string>& kuids) {
    TempInstallation source;
    WriteForm(source, "local/hash-65/Asset 1", "<kuid:100:1>", kPackaged);
    WriteForm(source, "local/hash-67/New", "<kuid:100:3>", kNew);
    std::vector<std::string> command{"createcdp", source.Root() + "/pack.cdp"};
    command.insert(command.end(), kuids.begin(), kuids.end());
    ASSERT_EQ(source.Run(command).exitCode, 0);
    WriteTwoAssets(inst);
    fs::copy_file(source.Root() + "/pack.cdp", inst.Root() + "/pack.cdp");
    RunOk(inst);
}

TEST(Database, AnInstallKilledAtAnyStepLeavesTheNewAssetWholeOrAbsent) {
    TempInstallation inst;
    WritePackage(inst, {"<kuid:100:3>"});
    KillAtEveryStep(inst, {"installcdp", inst.Root() + "/pack.cdp"},
                    {{1, {{&kOld, nullptr}}},
                     {2, {{&kOther, nullptr}}},
                     {3, {{nullptr, nullptr}, {nullptr, &kNew}, {&kNew, &kNew}, {&kNew, nullptr}}}},
                    {{1, {{&kOld, nullptr}}}, {2, {{&kOther, nullptr}}}, {3, {{&kNew, nullptr}}}});
}

// An asset on disk gets the item in its editing copy, and its committed folder stays.
TEST(Database, AnInstallOverAnAssetKilledAtAnyStepLeavesItWhole) {
    TempInstallation inst;
    WritePackage(inst, {"<kuid:100:1>"});
    KillAtEveryStep(inst, {"installcdp", inst.Root() + "/pack.cdp"},
                    {{1, {{&kOld, nullptr}, {&kOld, &kOld}, {&kOld, &kPackaged}}}, {2, {{&kOther, nullptr}}}},
                    {{1, {{&kOld, &kPackaged}}}, {2, {{&kOther, nullptr}}}});
}

}  // namespace
