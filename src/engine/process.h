// The running process: its own file, its current folder, its end.
#pragma once

#include <string>

namespace Qub::Process {

// Absolute path of the program's own file.
std::string ProgramPath();
std::string GetCwd();
bool SetCwd(const std::string& folder);
// Flushes the console streams and ends the process at once with the code, running no destructors.
[[noreturn]] void Terminate(int code);
// A processor fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) ends the process with the code.
void EndOnProcessorFault(int code);
// Writes text to the console streams unbuffered by the C library's locale.
void WriteStdout(const std::string& text);
void WriteStderr(const std::string& text);
void FlushConsole();

}  // namespace Qub::Process
