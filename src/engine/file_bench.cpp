#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "engine/bench_tree.h"
#include "engine/file.h"

namespace {

// The yardstick for folder walks: readdir and one stat per entry, nothing else.
uint64_t PlainWalk(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    uint64_t sum = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' && (!entry->d_name[1] || (entry->d_name[1] == '.' && !entry->d_name[2]))) continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode))
            sum += PlainWalk(folder + "/" + entry->d_name);
        else
            sum += static_cast<uint64_t>(st.st_mtim.tv_nsec) ^ static_cast<uint64_t>(st.st_size);
    }
    ::closedir(dir);
    return sum;
}

void BM_PlainReaddirStatWalk(benchmark::State& state) {
    const std::string& root = Qub::BenchTree::Root();
    for (auto _ : state) benchmark::DoNotOptimize(PlainWalk(root));
    state.SetItemsProcessed(state.iterations() * Qub::BenchTree::kTop * Qub::BenchTree::kSub * Qub::BenchTree::kFiles);
}
BENCHMARK(BM_PlainReaddirStatWalk)->Unit(benchmark::kMillisecond);

void OpenAll(benchmark::State& state, bool lowerCase) {
    std::vector<std::string> files = Qub::BenchTree::Files(lowerCase);
    for (auto _ : state) {
        size_t opened = 0;
        for (const std::string& path : files) {
            Qub::File file;
            opened += file.Open(path, Qub::File::kRead);
        }
        if (opened != files.size()) state.SkipWithError("a file was not found");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}

void BM_OpenExactCase(benchmark::State& state) { OpenAll(state, false); }
BENCHMARK(BM_OpenExactCase)->Unit(benchmark::kMillisecond);

// Every name misses its exact case and is found ignoring case.
void BM_OpenIgnoringCase(benchmark::State& state) { OpenAll(state, true); }
BENCHMARK(BM_OpenIgnoringCase)->Unit(benchmark::kMillisecond);

}  // namespace
