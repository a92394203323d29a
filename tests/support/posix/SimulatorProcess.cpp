/*
 * Spawns the simulator with its standard output on a pipe, reads lines from that pipe and ends the
 * process by signal. A pid_ above zero means a child was started; status_ stays empty until
 * waitpid has collected it, then holds the raw wait status. The destructor calls stop before it
 * closes the descriptors, since waitExit polls exitFd_.
 */
#include "tests/support/SimulatorProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already past gives 0, as a negative timeout would make poll wait without end.
    return int(std::clamp<long long>(left, 0, 1 << 30));
}

} // namespace

struct SimulatorProcess::Child {};

std::string SimulatorProcess::executable() {
    const char* exe = std::getenv("CAELIDOR_SIM");
    if (!exe || !*exe || ::access(exe, X_OK) != 0) return {};
    return exe;
}

SimulatorProcess::SimulatorProcess(std::vector<std::string> args) {
    std::string exe = executable();
    if (exe.empty()) return;
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy adddup2 makes on standard
    // output lacks the flag and survives.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv{exe.data()};
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (pid_ > 0) exitFd_ = int(::syscall(SYS_pidfd_open, pid_, 0));
}

SimulatorProcess::~SimulatorProcess() {
    stop();
    if (out_ >= 0) ::close(out_);
    if (exitFd_ >= 0) ::close(exitFd_);
}

std::string SimulatorProcess::firstLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (const auto eol = pending_.find('\n'); eol != std::string::npos) {
            std::string line = pending_.substr(0, eol);
            // What follows the newline stays for the next call, as does a partial line on timeout.
            pending_.erase(0, eol + 1);
            return line;
        }
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0) return {};
        char chunk[256];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return {};
        pending_.append(chunk, size_t(n));
    }
}

bool SimulatorProcess::signal(int sig) {
    // Once status_ is set the child has been reaped and its pid may belong to another process.
    return pid_ > 0 && !status_ && ::kill(pid_, sig) == 0;
}

std::optional<int> SimulatorProcess::waitExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    while (!status_) {
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            status_ = st;
            break;
        }
        // Tested after waitpid, so even a zero timeout collects a child that has already ended.
        if (Clock::now() >= deadline) return std::nullopt;
        if (exitFd_ >= 0) {
            // Readable once the process has ended.
            pollfd p{exitFd_, POLLIN, 0};
            ::poll(&p, 1, msLeft(deadline));
        } else {
            // No pidfd on this kernel: look again every 10 ms until the deadline.
            pollfd none{-1, 0, 0};
            ::poll(&none, 1, std::min(10, msLeft(deadline)));
        }
    }
    // Exit code 3 gives 3; death by SIGTERM (15) gives 143.
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
}

void SimulatorProcess::stop() {
    if (pid_ <= 0 || status_) return;
    signal(SIGTERM);
    if (waitExit(std::chrono::seconds(3))) return;
    ::kill(pid_, SIGKILL);
    // SIGKILL cannot be caught; this wait reaps the child so that no zombie stays.
    waitExit(std::chrono::seconds(3));
}
