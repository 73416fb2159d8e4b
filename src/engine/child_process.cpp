/*
 * Starts a program with posix_spawn, then polls or waits for its end with waitpid. pid_ and ended_
 * together say whether a child is still to be reaped; Start, Kill, Wait and the destructor all
 * decide by them.
 */
#include "engine/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/qtime.h"

extern char** environ;

namespace Qub {

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !ended_) {
        Kill();
        // The wait reaps the killed child, which would otherwise remain as a zombie.
        Wait(-1, nullptr);
    }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& outputPath) {
    if (pid_ > 0 && !ended_) return false;
    std::vector<std::string> argumentCopies = arguments;
    std::vector<char*> argv;
    for (std::string& a : argumentCopies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentCopies;
    for (char** e = environ; *e; ++e) environmentCopies.emplace_back(*e);
    environmentCopies.insert(environmentCopies.end(), environment.begin(), environment.end());
    // Pointers are taken only once the list is complete, as growing it could move the strings.
    std::vector<char*> envp;
    for (std::string& e : environmentCopies) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The actions run in order: descriptor 1 is opened on the file first, then copied to 2, so
        // both streams share one file offset.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    pid_ = pid;
    ended_ = false;
    exitCode_ = -1;
    return true;
}

bool ChildProcess::Kill() {
    // A reaped child's id may be given to another process, so no signal goes out once ended_ is
    // set.
    if (pid_ <= 0 || ended_) return false;
    return ::kill(pid_, SIGKILL) == 0;
}

bool ChildProcess::Wait(int ms, int* exitCode) {
    if (pid_ <= 0) return false;
    uint64_t start = Time::Ms();
    while (!ended_) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, ms < 0 ? 0 : WNOHANG);
        if (r == pid_) {
            ended_ = true;
            // A child ended by SIGKILL (9) reports 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (r < 0 && errno != EINTR) {
            return false;
        } else if (ms >= 0) {
            // Checked only after waitpid, so ms = 0 is a single poll.
            if (Time::Ms() - start >= static_cast<uint64_t>(ms)) return false;
            Time::Delay(2);
        }
    }
    if (exitCode) *exitCode = exitCode_;
    return true;
}

}  // namespace Qub
