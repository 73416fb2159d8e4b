// The asset database across runs of the program on temporary installations:
// the first run scans the asset folders and writes the index, later runs read
// it, a missing or damaged index is recovered from its copies or rebuilt, and
// a run killed at any moment loses no asset.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "assetdb/asset_index.h"
#include "assetdb/index_file.h"
#include "program_runner.h"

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

}  // namespace
