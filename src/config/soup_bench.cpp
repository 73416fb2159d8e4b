// Reading and writing configuration trees in both file forms, against reading
// the same file's bytes into memory (the "x_read" counter: time per run over
// the time of that plain read).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "base/file_stream.h"
#include "config/soup_file.h"
#include "engine/file.h"
#include "engine/thread.h"

namespace {

namespace fs = std::filesystem;

// 100,000 tags in one container (containers = 0), or containers of tags each.
SoupHandle MakeTree(int containers, int tags) {
    // Takes the handle by reference because the first setter gives a null handle its container,
    // which the caller must see.
    auto fill = [](SoupHandle& soup, int count, int seed) {
        for (int i = 0; i < count; ++i) {
            std::string name = "tag-" + std::to_string(i);
            // The four value types take turns, and seed shifts where the turn starts: tag-0 is an
            // int with seed 0 and a float with seed 1.
            switch ((i + seed) % 4) {
                case 0: soup.SetInt(name.c_str(), i * 7); break;
                case 1: soup.SetFloat(name.c_str(), static_cast<float>(i) * 0.25f); break;
                case 2: soup.SetString(name.c_str(), "text value " + std::to_string(i)); break;
                default: soup.SetKUID(KUID(i % 400000, i, i % 3), name.c_str()); break;
            }
        }
    };
    SoupHandle soup;
    if (containers == 0) {
        fill(soup, tags, 0);
        return soup;
    }
    for (int c = 0; c < containers; ++c) {
        SoupHandle child;
        fill(child, tags, c);
        // The tree shares the child's container, so the tags stay alive when child goes out of
        // scope at the end of the pass.
        soup.SetContainer(("container-" + std::to_string(c)).c_str(), child);
    }
    return soup;
}

// Keeps the files in one temporary folder for the whole run. The single instance is made at the
// first Get, and its destructor removes the folder when the program exits.
class BenchFiles {
public:
    static BenchFiles& Get() {
        static BenchFiles files;
        return files;
    }
    ~BenchFiles() { fs::remove_all(folder_); }

    // The file of a tree shape in a form ("txt" or "chump"), written once.
    const std::string& File(int containers, int tags, const std::string& extension) {
        // The key is also the end of the file name, as in "tree-1000-100.txt", and its extension
        // decides which form SaveSoupFile writes.
        std::string key = std::to_string(containers) + "-" + std::to_string(tags) + "." + extension;
        auto it = files_.find(key);
        if (it != files_.end()) return it->second;
        std::string path = (folder_ / ("tree-" + key)).string();
        SaveSoupFile(path, Qub::PString(), MakeTree(containers, tags));
        // Returns the string stored in the map, not the local one. Map entries do not move when
        // others are added, so the reference stays good for later calls.
        return files_[key] = path;
    }
    std::string Scratch(const std::string& name) const { return (folder_ / name).string(); }

private:
    BenchFiles() {
        // The process id keeps two runs at the same time out of each other's folder.
        folder_ = fs::temp_directory_path() / ("kestro_config_bench_" + std::to_string(Qub::Thread::GetProcessId()));
        fs::create_directories(folder_);
    }
    fs::path folder_;
    std::map<std::string, std::string> files_;
};

std::string ReadBytes(const std::string& path) {
    TFile file;
    file.Open(path, Qub::File::kReadShared);
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.Read(bytes.data(), bytes.size());
    return bytes;
}

// Seconds per plain read of the file into memory.
double ReadSeconds(const std::string& path) {
    const int runs = 20;
    auto start = std::chrono::steady_clock::now();
    // DoNotOptimize keeps the compiler from dropping reads whose bytes nobody uses.
    for (int i = 0; i < runs; ++i) benchmark::DoNotOptimize(ReadBytes(path));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

// Times the benchmark's runs for the comparison with the plain read.
class RunClock {
public:
    RunClock() : start_(std::chrono::steady_clock::now()) {}
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_;
};

// Must be called after the benchmark loop, when the iteration count is final. If 100 runs take 2
// seconds, one takes 20 ms, and against a plain read of 4 ms x_read is 5.
void Report(benchmark::State& state, const std::string& path, double readSeconds, const RunClock& clock) {
    size_t bytes = fs::file_size(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    double perRun = clock.Seconds() / static_cast<double>(state.iterations());
    state.counters["x_read"] = perRun / readSeconds;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// Adds up the sizes of names and data so that each tag is really visited; the caller must use the
// sum, or the work could be optimized away. The recursion has no depth limit of its own, and the
// trees built here are at most two containers deep.
uint64_t Walk(ZRCChunk* chunk) {
    uint64_t seen = 0;
    uint32_t count = chunk->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name;
        ZRCChunk::Ref child = chunk->GetChildAt(i, &name);
        seen += name.Size() + child->GetDataSize();
        if (child->GetType() == kZRCContainer) seen += Walk(child.Get());
    }
    return seen;
}

// Load and visit every tag.
void BM_LoadSoupFile(benchmark::State& state, const std::string& extension) {
    const std::string& path = BenchFiles::Get().File(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), extension);
    // The plain read is timed before the clock starts, so it does not count toward the runs.
    double read = ReadSeconds(path);
    RunClock clock;
    for (auto _ : state) {
        // The handle lives inside the loop, so freeing the tree is part of each timed run.
        SoupHandle soup;
        if (!LoadSoupFile(path, Qub::PString(), soup)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(Walk(soup.GetChunk().Get()));
    }
    Report(state, path, read, clock);
}

void BM_SaveSoupFile(benchmark::State& state, const std::string& extension) {
    SoupHandle soup = MakeTree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::string path = BenchFiles::Get().Scratch("save." + extension);
    // Saves once before timing because ReadSeconds needs the file to exist. The timed saves then
    // replace that same file.
    SaveSoupFile(path, Qub::PString(), soup);
    double read = ReadSeconds(path);
    RunClock clock;
    for (auto _ : state)
        if (!SaveSoupFile(path, Qub::PString(), soup)) state.SkipWithError("save failed");
    Report(state, path, read, clock);
}

void BM_TextParse(benchmark::State& state) { BM_LoadSoupFile(state, "txt"); }
void BM_TextWrite(benchmark::State& state) { BM_SaveSoupFile(state, "txt"); }
void BM_BinaryParse(benchmark::State& state) { BM_LoadSoupFile(state, "chump"); }
void BM_BinaryWrite(benchmark::State& state) { BM_SaveSoupFile(state, "chump"); }

// Args: containers (0 = all tags in the root), tags per container.
BENCHMARK(BM_TextParse)->Args({0, 100000})->Args({1000, 100})->Unit(benchmark::kMillisecond);
// Both shapes hold 100,000 values, flat or as 1000 containers of 100, so the two results differ by
// the cost of the containers.
BENCHMARK(BM_TextWrite)->Args({0, 100000})->Args({1000, 100})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryParse)->Args({0, 100000})->Args({1000, 100})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryWrite)->Args({0, 100000})->Args({1000, 100})->Unit(benchmark::kMillisecond);

// A binary soup of 100,000 children read and walked, after range(0) edits
// (tags set again, spread over the container, each moving to the end).
void BM_BinarySoupEdited(benchmark::State& state) {
    const std::string& path = BenchFiles::Get().File(0, 100000, "chump");
    double read = ReadSeconds(path);
    const int edits = static_cast<int>(state.range(0));
    RunClock clock;
    for (auto _ : state) {
        SoupHandle soup;
        LoadSoupFile(path, Qub::PString(), soup);
        // With 10,000 edits the names run from tag-0 to tag-99990 in steps of ten. All of them are
        // in the loaded tree, so the number of tags stays 100,000. The edits touch only the tree
        // in memory, and each run loads the unchanged file again.
        for (int e = 0; e < edits; ++e) soup.SetInt(("tag-" + std::to_string(e * 10)).c_str(), e);
        uint64_t seen = 0;
        // Looks up each name by position before the walk, so access by index is also measured
        // after the edits have changed the order.
        for (uint32_t i = 0; i < soup.GetTagCount(); ++i) seen += soup.GetTagName(i).Size();
        seen += Walk(soup.GetChunk().Get());
        benchmark::DoNotOptimize(seen);
    }
    Report(state, path, read, clock);
}
// The run with 0 edits is the baseline that shows what the 10,000 edits add.
BENCHMARK(BM_BinarySoupEdited)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
