#include "traced_run.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

#if defined(__x86_64__)

namespace {

std::string Link(const std::string& path) {
    char buffer[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, size_t(n));
}

// A text of the tracee's memory, up to its terminating zero.
std::string RemoteText(pid_t tid, uint64_t address) {
    std::string text;
    while (text.size() < PATH_MAX) {
        char chunk[256];
        const size_t toPage = 4096 - (address % 4096);
        iovec local{chunk, std::min(sizeof chunk, toPage)};
        iovec remote{reinterpret_cast<void*>(address), local.iov_len};
        ssize_t n = process_vm_readv(tid, &local, 1, &remote, 1, 0);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\0') return text;
            text += chunk[i];
        }
        address += uint64_t(n);
    }
    return text;
}

// The path a call names, made absolute as the tracee's kernel would see it.
std::string CallPath(pid_t tid, int64_t dirfd, uint64_t address) {
    std::string path = RemoteText(tid, address);
    if (!path.empty() && path[0] == '/') return path;
    const std::string base = dirfd == AT_FDCWD ? Link("/proc/" + std::to_string(tid) + "/cwd")
                                               : Link("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(dirfd));
    return base + "/" + path;
}

std::string FilePath(pid_t tid, int64_t fd) { return Link("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd)); }

bool OpensForChange(uint64_t flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)); }

constexpr uint32_t kChangeFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;
constexpr uint32_t kOpens[][2] = {{SYS_openat, 2}, {SYS_open, 1}};  // call, argument of the flags
constexpr uint32_t kChanges[] = {SYS_creat,  SYS_mkdir,    SYS_mkdirat,   SYS_rmdir,  SYS_unlink,    SYS_unlinkat,
                                 SYS_rename, SYS_renameat, SYS_renameat2, SYS_link,   SYS_linkat,    SYS_symlink,
                                 SYS_symlinkat, SYS_truncate, SYS_ftruncate, SYS_write, SYS_pwrite64, SYS_writev,
                                 SYS_pwritev};

// A seccomp filter that stops the program for its tracer only at the calls
// that may change files (opens only with a flag to write, create or truncate).
std::vector<sock_filter> ChangeFilter() {
    enum : uint8_t { kAllow = 0xfe, kTrace = 0xff };  // jump targets, patched below
    std::vector<sock_filter> code;
    auto load = [&](uint32_t offset) { code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); };
    auto jump = [&](uint16_t op, uint32_t k, uint8_t yes, uint8_t no) { code.push_back(BPF_JUMP(BPF_JMP | op, k, yes, no)); };
    load(offsetof(seccomp_data, arch));
    jump(BPF_JEQ, AUDIT_ARCH_X86_64, 0, kAllow);
    for (const auto& [call, flagsArg] : kOpens) {
        load(offsetof(seccomp_data, nr));
        jump(BPF_JEQ, call, 0, 2);
        load(uint32_t(offsetof(seccomp_data, args) + flagsArg * sizeof(uint64_t)));
        jump(BPF_JSET, kChangeFlags, kTrace, kAllow);
    }
    load(offsetof(seccomp_data, nr));
    for (uint32_t call : kChanges) jump(BPF_JEQ, call, kTrace, 0);
    const size_t allow = code.size();
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    for (size_t i = 0; i < allow; ++i) {
        auto patch = [&](uint8_t& offset) {
            if (offset == kAllow) offset = uint8_t(allow - i - 1);
            if (offset == kTrace) offset = uint8_t(allow + 1 - i - 1);
        };
        if (BPF_CLASS(code[i].code) == BPF_JMP) {
            patch(code[i].jt);
            patch(code[i].jf);
        }
    }
    return code;
}

bool InstallChangeFilter() {
    static std::vector<sock_filter> code = ChangeFilter();
    sock_fprog program{uint16_t(code.size()), code.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// The paths a file-changing call changes; empty for any other call.
std::vector<std::string> ChangedPaths(pid_t tid, uint64_t nr, const uint64_t* a) {
    auto at = [&](int dirArg, int pathArg) { return CallPath(tid, int64_t(int32_t(a[dirArg])), a[pathArg]); };
    auto plain = [&](int pathArg) { return CallPath(tid, AT_FDCWD, a[pathArg]); };
    switch (nr) {
        case SYS_open:
            return OpensForChange(a[1]) ? std::vector<std::string>{plain(0)} : std::vector<std::string>{};
        case SYS_openat:
            return OpensForChange(a[2]) ? std::vector<std::string>{at(0, 1)} : std::vector<std::string>{};
        case SYS_creat:
        case SYS_mkdir:
        case SYS_rmdir:
        case SYS_unlink:
        case SYS_truncate:
            return {plain(0)};
        case SYS_mkdirat:
        case SYS_unlinkat:
            return {at(0, 1)};
        case SYS_rename:
        case SYS_link:
            return {plain(0), plain(1)};
        case SYS_renameat:
        case SYS_renameat2:
        case SYS_linkat:
            return {at(0, 1), at(2, 3)};
        case SYS_symlink:
            return {plain(1)};
        case SYS_symlinkat:
            return {at(1, 2)};
        case SYS_write:
        case SYS_pwrite64:
        case SYS_writev:
        case SYS_pwritev:
        case SYS_ftruncate:
            // Standard output and error are the test's, not the installation's.
            return a[0] <= 2 ? std::vector<std::string>{} : std::vector<std::string>{FilePath(tid, int64_t(a[0]))};
        default:
            return {};
    }
}

bool IsBelow(const std::string& path, const std::string& folder) {
    return !folder.empty() && (path == folder || path.rfind(folder + "/", 0) == 0);
}

// Making a folder that is there, or removing an entry that is not, changes nothing.
bool ChangesNothing(uint64_t nr, const std::vector<std::string>& paths) {
    struct stat st;
    const bool exists = lstat(paths[0].c_str(), &st) == 0;
    switch (nr) {
        case SYS_mkdir:
        case SYS_mkdirat:
            return exists;
        case SYS_rmdir:
        case SYS_unlink:
        case SYS_unlinkat:
            return !exists;
        default:
            return false;
    }
}

class Tracer {
public:
    Tracer(pid_t child, const std::string& root, const TracedRun& how)
        : child_(child), root_(root), programFolder_(root + "/bin"), how_(how) {}

    // Follows the program and its threads to their end; its wait status.
    int Follow() {
        int status = 0, childStatus = 0;
        ptrace(PTRACE_SETOPTIONS, child_, 0,
               PTRACE_O_TRACESECCOMP | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
        ptrace(PTRACE_CONT, child_, 0, 0);
        for (pid_t tid; (tid = waitpid(-1, &status, __WALL)) > 0;) {
            if (WIFEXITED(status) || WIFSIGNALED(status)) {
                if (tid == child_) childStatus = status;
                continue;
            }
            int deliver = 0;
            const int event = status >> 16;
            const int signal = WSTOPSIG(status);
            if (event == PTRACE_EVENT_SECCOMP) {
                OnFileCall(tid);
            } else if (event == PTRACE_EVENT_EXEC) {
                started_ = true;
            } else if (event == 0 && !(signal == SIGSTOP && threads_.insert(tid).second)) {
                deliver = signal;  // a new thread's first stop is ours; any other signal is the program's
            }
            ptrace(PTRACE_CONT, tid, 0, deliver);
        }
        return childStatus;
    }

    bool killed = false;
    int fileChanges = 0;

private:
    // Stopped on entry to a call the filter picked, before it runs.
    void OnFileCall(pid_t tid) {
        __ptrace_syscall_info info{};
        if (killed || !started_ || ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) <= 0 ||
            info.op != PTRACE_SYSCALL_INFO_SECCOMP)
            return;
        const std::vector<std::string> paths = ChangedPaths(tid, info.seccomp.nr, info.seccomp.args);
        bool inInstallation = false, refused = false;
        for (const std::string& path : paths) {
            inInstallation = inInstallation || (IsBelow(path, root_) && !IsBelow(path, programFolder_));
            refused = refused || IsBelow(path, how_.refuseBelow);
        }
        if (!inInstallation || ChangesNothing(info.seccomp.nr, paths)) return;
        if (++fileChanges == how_.killAt) {
            kill(child_, SIGKILL);
            killed = true;
        } else if (refused) {
            // No such call: the kernel runs nothing and returns what the register holds.
            user_regs_struct regs;
            ptrace(PTRACE_GETREGS, tid, 0, &regs);
            regs.orig_rax = uint64_t(-1);
            regs.rax = uint64_t(-EACCES);
            ptrace(PTRACE_SETREGS, tid, 0, &regs);
        }
    }

    pid_t child_;
    std::string root_;
    std::string programFolder_;
    TracedRun how_;
    bool started_ = false;
    std::set<pid_t> threads_;
};

std::string Canonical(const std::string& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

}  // namespace

bool TracingAvailable() {
    static const bool available = [] {
        pid_t pid = fork();
        if (pid == 0) {
            if (ptrace(PTRACE_TRACEME, 0, 0, 0) != 0) _exit(1);
            raise(SIGSTOP);
            _exit(InstallChangeFilter() ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFSTOPPED(status)) return false;
        ptrace(PTRACE_SETOPTIONS, pid, 0, PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL);
        ptrace(PTRACE_CONT, pid, 0, 0);
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return available;
}

TracedResult RunTraced(const TempInstallation& inst, const std::vector<std::string>& arguments, const TracedRun& how) {
    TracedRun canonical = how;
    if (!how.refuseBelow.empty()) canonical.refuseBelow = Canonical(how.refuseBelow);
    TracedResult traced;
    auto prepare = [] {
        // The leak check at exit traces the program itself, which a traced program cannot.
        const char* asan = getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0").c_str(), 1);
        if (ptrace(PTRACE_TRACEME, 0, 0, 0) != 0) _exit(122);
        raise(SIGSTOP);  // the tracer sets its options meanwhile; the filter needs them
        if (!InstallChangeFilter()) _exit(123);
    };
    auto follow = [&](pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        Tracer tracer(pid, Canonical(inst.Root()), canonical);
        status = tracer.Follow();
        traced.killed = tracer.killed;
        traced.fileChanges = tracer.fileChanges;
        return status;
    };
    traced.result = inst.Run(arguments, std::string(), prepare, follow);
    return traced;
}

#else

bool TracingAvailable() { return false; }

TracedResult RunTraced(const TempInstallation& inst, const std::vector<std::string>& arguments, const TracedRun&) {
    return {inst.Run(arguments), false, 0};
}

#endif
