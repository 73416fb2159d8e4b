// Runs the built program on a temporary installation and collects what it printed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct ProgramResult {
    int exitCode = -1;  // 0..255 as the shell shows it
    std::string out;
    std::string err;
};

// The bytes of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// A fresh installation in a temporary folder: <root>/bin/KestroUtil (a copy of
// the program) and <root>/bin/VeskData (a copy of the validation data beside it).
class TempInstallation {
public:
    TempInstallation();
    ~TempInstallation();
    TempInstallation(const TempInstallation&) = delete;
    TempInstallation& operator=(const TempInstallation&) = delete;

    const std::string& Root() const { return root_; }
    std::string ProgramFolder() const { return root_ + "/bin"; }
    std::string Program() const { return root_ + "/bin/KestroUtil"; }
    // Writes a file below the root (folders made as needed).
    void WriteFile(const std::string& relative, const std::string& content) const;
    std::string ReadFile(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

    // Runs the program with arguments, from the folder cwd (the root when
    // empty), with a stack limit of stackBytes when that is not 0.
    ProgramResult Run(const std::vector<std::string>& arguments, const std::string& cwd = std::string(),
                      size_t stackBytes = 0) const;
    // The same with prepare called in the child just before the program
    // starts, and wait, given the child, waiting for it (its wait status).
    ProgramResult Run(const std::vector<std::string>& arguments, const std::string& cwd,
                      const std::function<void()>& prepare, const std::function<int(pid_t)>& wait) const;

private:
    std::string root_;
};
