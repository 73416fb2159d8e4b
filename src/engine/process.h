// The running process: its own file, its current folder, its end.
#pragma once

#include <memory>
#include <string>

namespace Qub::Process {

// Absolute path of the program's own file.
std::string ProgramPath();
std::string GetCwd();
bool SetCwd(const std::string& folder);
// Flushes the console streams and ends the process at once with the code, running no destructors.
[[noreturn]] void Terminate(int code);
// A processor fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) ends the process with
// the code. The handler runs on a stack of its own, so that a stack overflow
// of the calling thread, or of an engine thread, ends the process so too.
void EndOnProcessorFault(int code);

// Gives the calling thread a signal stack of its own while the object lives
// (engine threads hold one for their whole run).
class AlternateSignalStack {
public:
    AlternateSignalStack();
    ~AlternateSignalStack();
    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

private:
    std::unique_ptr<char[]> memory_;
};
// Writes text to the console streams unbuffered by the C library's locale.
void WriteStdout(const std::string& text);
void WriteStderr(const std::string& text);
void FlushConsole();

}  // namespace Qub::Process
