// The status of one asset on an installation of 100,000 indexed assets, as
// a whole process of the built program, and the parts of that process:
// start-up (the same process around an index of one record), the index read,
// the command itself and the shut-down's index write (a loaded index file is
// always written back), the last three measured in this process on the same
// index. Times are CPU milliseconds (the child's user and system time for
// the processes).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "assetdb/asset_info.h"
#include "assetdb/bench_index.h"
#include "assetdb/index_file.h"
#include "base/file_utils.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 100000;
constexpr int kAsked = 4242;  // the record whose status is asked on the large installation

// An installation with the program in bin/ and an index of count records.
std::string MakeInstallation(const std::string& name, int count) {
    const fs::path root = fs::temp_directory_path() / name;
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::copy_file(KESTRO_PROGRAM, root / "bin" / "KestroUtil");
    const fs::path data = fs::path(KESTRO_PROGRAM).parent_path() / "VeskData";
    if (fs::is_directory(data)) fs::copy(data, root / "bin" / "VeskData", fs::copy_options::recursive);
    bench_index::FillIndex(count);
    const std::string previousRoot = GetRootFolder();
    SetRootFolder(root.string());
    OpenAndWriteAssetIndex((root / "assets.wkx").string());
    SetRootFolder(previousRoot);
    gPymAssetIndex.Clear();
    return root.string();
}

const std::string& Installation(bool large) {
    static const std::string big = MakeInstallation("kestro_bench_status_100000", kRecords);
    static const std::string small = MakeInstallation("kestro_bench_status_1", 1);
    static const bool removed = [] {
        std::atexit([] {
            fs::remove_all(big);
            fs::remove_all(small);
        });
        return true;
    }();
    (void)removed;
    return large ? big : small;
}

// CPU seconds of one run of the program with the arguments; negative when it
// could not be run or did not end with 0.
double RunProgram(const std::string& root, const std::string& argument) {
    const std::string program = root + "/bin/KestroUtil";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("status"),
                    const_cast<char*>(argument.c_str()), nullptr};
    pid_t child = 0;
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_StatusOfOneAsset(benchmark::State& state) {
    const std::string& big = Installation(true);
    const std::string& small = Installation(false);
    const std::string asked = KUIDToTag(bench_index::RecordKuid(kAsked)).c_str();
    const std::string alone = KUIDToTag(bench_index::RecordKuid(0)).c_str();
    const std::string index = big + "/assets.wkx";
    const std::string written = big + "/kestro_bench_status.wkx";
    double whole = 0, startUp = 0, read = 0, command = 0, shutDown = 0;
    for (auto _ : state) {
        const double process = RunProgram(big, asked);
        const double floor = RunProgram(small, alone);
        if (process < 0 || floor < 0) state.SkipWithError("the program failed");
        whole += process;
        startUp += floor;

        double start = bench_index::ThreadCpuSeconds();
        if (!OpenAndReadAssetIndex(index)) state.SkipWithError("the index cannot be read");
        read += bench_index::CpuSince(start);

        start = bench_index::ThreadCpuSeconds();
        PymAssetInfo info;
        const KUID kuid = bench_index::RecordKuid(kAsked);
        bool found = PymGetAssetInfo(kuid, info, kAssetInfoAll);
        found = found && !PymHasMissingDependencies(kuid, false) && !PymIsAssetFaulty(kuid);
        benchmark::DoNotOptimize(found);
        command += bench_index::CpuSince(start);

        start = bench_index::ThreadCpuSeconds();
        if (!OpenAndWriteAssetIndex(written)) state.SkipWithError("the index cannot be written");
        shutDown += bench_index::CpuSince(start);
        state.SetIterationTime(process);
    }
    gPymAssetIndex.Clear();
    const double n = double(state.iterations()) / 1000.0;
    state.counters["whole_ms"] = whole / n;
    state.counters["start_up_ms"] = startUp / n;
    state.counters["index_read_ms"] = read / n;
    state.counters["command_ms"] = command / n;
    state.counters["shut_down_ms"] = shutDown / n;
}
BENCHMARK(BM_StatusOfOneAsset)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
