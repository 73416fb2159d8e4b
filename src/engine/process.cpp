/*
 * Wraps the process's paths, console output and ways of ending. Terminate flushes the console
 * first, while a processor fault goes through OnFault, which leaves at once with the code stored
 * by EndOnProcessorFault. That handler needs an AlternateSignalStack on the faulting thread to
 * survive a stack overflow.
 */
#include "engine/process.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace Qub::Process {

namespace {
volatile sig_atomic_t gFaultCode = 0;

// _exit may be called from a signal handler; exit may not, as it runs exit handlers and flushes
// streams.
void OnFault(int) { _exit(gFaultCode); }
}  // namespace

std::string ProgramPath() {
    std::string buffer(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return std::string();
    // readlink adds no terminator, so its return value is the only measure of the length.
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

std::string GetCwd() {
    std::string buffer(PATH_MAX, '\0');
    if (!::getcwd(buffer.data(), buffer.size())) return std::string();
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

bool SetCwd(const std::string& folder) { return ::chdir(folder.c_str()) == 0; }

void Terminate(int code) {
    FlushConsole();
    _exit(code);
}

void EndOnProcessorFault(int code) {
    // One per calling thread, kept until that thread ends; repeated calls on it reuse the same
    // stack.
    static thread_local AlternateSignalStack faultStack;
    // Stored before the handlers are installed, so that a fault right afterwards already finds the
    // code.
    gFaultCode = code;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnFault;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(sig, &action, nullptr);
}

namespace {
// Room for the handler, which only ends the process, and for sanitizers' own.
constexpr size_t kSignalStackBytes = 64 * 1024;
}  // namespace

AlternateSignalStack::AlternateSignalStack() : memory_(std::make_unique<char[]>(kSignalStackBytes)) {
    stack_t stack{};
    stack.ss_sp = memory_.get();
    stack.ss_size = kSignalStackBytes;
    // A null memory_ records that the system refused the stack, and the destructor then leaves the
    // thread's setting alone.
    if (::sigaltstack(&stack, nullptr) != 0) memory_.reset();
}

AlternateSignalStack::~AlternateSignalStack() {
    if (!memory_) return;
    stack_t current{};
    // Switches off only the stack this object installed; another may have replaced it since. This
    // must happen before memory_ is freed.
    if (::sigaltstack(nullptr, &current) != 0 || current.ss_sp != memory_.get()) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
}

void WriteStdout(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void WriteStderr(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

void FlushConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace Qub::Process
