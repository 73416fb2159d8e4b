// Test support: source files in a temporary folder, and builds over them.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/thread.h"
#include "scriptc/compile_log.h"
#include "scriptc/compiler_context.h"

namespace GSCompiler {

// Each object owns its folder and deletes it at the end; a copy would delete the same folder, so
// copying is disabled.
class SourceFolder {
public:
    SourceFolder() {
        static int counter = 0;
        // The process number separates test programs running at once, the counter the folders
        // within one.
        path_ = std::filesystem::temp_directory_path() /
                ("kestro_scriptc_" + std::to_string(Qub::Thread::GetProcessId()) + "_" + std::to_string(++counter));
        std::filesystem::create_directories(path_);
    }
    ~SourceFolder() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    SourceFolder(const SourceFolder&) = delete;
    SourceFolder& operator=(const SourceFolder&) = delete;

    std::string Path() const { return path_.string(); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Names may contain subfolders. Binary mode keeps line ends as given, and the file is closed
    // when the statement ends.
    void Write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name, std::ios::binary) << text;
    }
    // A missing file reads as an empty string; Exists tells the two apart.
    std::string Read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

private:
    std::filesystem::path path_;
};

inline std::string LogText(const CompileLog& log) {
    std::string s;
    for (size_t i = 0; i < log.Count(); ++i) s += std::string(log.Message(i)) + "\n";
    return s;
}

}  // namespace GSCompiler
