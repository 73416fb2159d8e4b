// A generated folder tree for the file benchmarks: 100,000 small files in
// 10,000 folders, with names in mixed case as made on Windows. Built once per
// process in a temporary folder and removed at exit.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Qub::BenchTree {

constexpr int kTop = 100, kSub = 100, kFiles = 10;

inline std::string FilePath(const std::string& root, int top, int sub, int file, bool lowerCase) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, lowerCase ? "/folder%03d/sub%03d/file%02d.txt" : "/Folder%03d/Sub%03d/File%02d.TXT",
                  top, sub, file);
    return root + buffer;
}

// The tree's root folder.
inline const std::string& Root() {
    static const std::string root = [] {
        namespace fs = std::filesystem;
        std::string path = (fs::temp_directory_path() / "kestro_bench_tree_XXXXXX").string();
        if (!::mkdtemp(path.data())) std::abort();
        for (int t = 0; t < kTop; ++t)
            for (int s = 0; s < kSub; ++s) {
                fs::create_directories(fs::path(FilePath(path, t, s, 0, false)).parent_path());
                for (int f = 0; f < kFiles; ++f) std::ofstream(FilePath(path, t, s, f, false)) << t << s << f;
            }
        static std::string toRemove = path;
        std::atexit([] { std::filesystem::remove_all(toRemove); });
        return path;
    }();
    return root;
}

// Every file of the tree, in exact case or in lower case.
inline std::vector<std::string> Files(bool lowerCase) {
    std::vector<std::string> files;
    files.reserve(kTop * kSub * kFiles);
    for (int t = 0; t < kTop; ++t)
        for (int s = 0; s < kSub; ++s)
            for (int f = 0; f < kFiles; ++f) files.push_back(FilePath(Root(), t, s, f, lowerCase));
    return files;
}

}  // namespace Qub::BenchTree
