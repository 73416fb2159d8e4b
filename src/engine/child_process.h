// A program started by this process, watched and ended by it (the tests of
// the sharing between processes start copies of themselves).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qub {

class ChildProcess {
public:
    ChildProcess() = default;
    // A child still running is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with arguments (the first is the name it gets as its
    // own) and the environment of this process plus entries "NAME=value";
    // its standard output and error go to outputPath when one is given.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::string& outputPath);
    // The child's process id, or -1.
    int32_t Id() const { return pid_; }
    // Ends the child at once (SIGKILL); false when it is not running.
    bool Kill();
    // Waits up to ms (negative: without limit) for the end; true when it has
    // ended, with its exit code, or 128 + the signal that ended it.
    bool Wait(int ms, int* exitCode);

private:
    int32_t pid_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
};

}  // namespace Qub
