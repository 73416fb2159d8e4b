/*
 * Sets up a throwaway installation around a copy of the program, runs that copy as a child process
 * and hands back its exit code and output. Tests fill the folder between construction and a run,
 * and the destructor removes it. The shorter Run turns its stack limit and a plain waitpid into
 * callbacks for the longer one, which does the fork and exec. Output passes through two fixed file
 * names in the root, so runs on one installation must not overlap.
 */
#include "program_runner.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TempInstallation::TempInstallation() {
    std::string pattern = (fs::temp_directory_path() / "kestro-e2e-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(ProgramFolder());
    fs::copy_file(KESTRO_PROGRAM, Program());
    // The validation library's data folder lies beside the program.
    fs::path data = fs::path(KESTRO_PROGRAM).parent_path() / "VeskData";
    if (fs::is_directory(data)) fs::copy(data, fs::path(ProgramFolder()) / "VeskData", fs::copy_options::recursive);
}

TempInstallation::~TempInstallation() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    fs::remove_all(root_, ec);
}

void TempInstallation::WriteFile(const std::string& relative, const std::string& content) const {
    fs::path p = fs::path(root_) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
}

std::string TempInstallation::ReadFile(const std::string& relative) const { return ReadWholeFile(root_ + "/" + relative); }

bool TempInstallation::Exists(const std::string& relative) const { return fs::exists(fs::path(root_) / relative); }

ProgramResult TempInstallation::Run(const std::vector<std::string>& arguments, const std::string& cwd,
                                    size_t stackBytes) const {
    return Run(
        arguments, cwd,
        [stackBytes] {
            // This runs in the child, so the test process keeps its own limit; the new one
            // survives execv.
            const struct rlimit stack = {stackBytes, stackBytes};
            if (stackBytes != 0 && setrlimit(RLIMIT_STACK, &stack) != 0) _exit(122);
        },
        [](pid_t pid) {
            int status = 0;
            waitpid(pid, &status, 0);
            return status;
        });
}

ProgramResult TempInstallation::Run(const std::vector<std::string>& arguments, const std::string& cwd,
                                    const std::function<void()>& prepare,
                                    const std::function<int(pid_t)>& wait) const {
    std::string outPath = root_ + "/.stdout";
    std::string errPath = root_ + "/.stderr";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        // The codes 120, 121 and 122 tell a failed chdir, exec and stack limit apart. _exit leaves
        // the stdio buffers inherited from the test process unflushed.
        if (chdir((cwd.empty() ? root_ : cwd).c_str()) != 0) _exit(120);
        std::vector<std::string> args;
        args.push_back(Program());
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers refer to the strings in args, which must not grow after this.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        prepare();
        execv(Program().c_str(), argv.data());
        _exit(121);
    }
    const int status = wait(pid);
    ProgramResult result;
    // A child ended by signal 11 gives 139.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadWholeFile(outPath);
    result.err = ReadWholeFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}
