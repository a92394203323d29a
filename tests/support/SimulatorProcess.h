// The caelidor-sim program as a child process (named by CAELIDOR_SIM): plain POSIX, so
// GoogleTest and Qt Test use the same one. Stopped and reaped on destruction. On Windows
// (tests/support/windows/) Qt's process class runs it, and a signal other than SIGKILL is
// the console's Ctrl+Break.
#pragma once

#include "SystemIncludes.h"

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class SimulatorProcess {
public:
    // The executable CAELIDOR_SIM names, or empty when it names none that can run.
    static std::string executable();

    explicit SimulatorProcess(std::vector<std::string> args);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The first line of standard output (the pseudo-terminal's path, or a usage line);
    // empty if none came in time.
    std::string firstLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // False when it could not be sent (Windows: no console to send Ctrl+Break through).
    bool signal(int sig);
    // The exit status once the process has ended (128 + the signal for a killed one),
    // or nothing at the deadline.
    std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // SIGTERM, then SIGKILL if it has not ended within three seconds.
    void stop();

private:
    struct Child; // what one system needs beyond these (Windows: the process object)
    std::unique_ptr<Child> child_;
    pid_t pid_ = -1;
    int out_ = -1;    // the read end of its standard output
    int exitFd_ = -1; // a pidfd: readable once the process has ended
    std::optional<int> status_;
    std::string pending_; // read from standard output, not yet a whole line
};
