// Helpers of the fuzz targets that work on files: a temporary folder of the
// process, removed when it ends, and writing an input into it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/thread.h"

namespace fuzzsupport {

// A fresh folder below the system's temporary folder, made on the first
// call (whose name it takes).
inline const std::filesystem::path& ProcessFolder(const char* name) {
    static const std::filesystem::path folder = [name] {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            (std::string("kestro-") + name + "-" + std::to_string(Qub::Thread::GetProcessId()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        std::atexit([] { std::filesystem::remove_all(ProcessFolder(nullptr)); });
        return path;
    }();
    return folder;
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string_view Bytes(const uint8_t* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Binary tag files begin so; other inputs are taken as text.
inline bool IsBinaryTagFile(std::string_view bytes) { return bytes.substr(0, 4) == "ZRC$"; }

}  // namespace fuzzsupport
