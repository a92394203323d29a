#include "platform/Endings.h"

#include "platform/LastStopWrite.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace caelidor {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,
                                 SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};
constexpr int kCloseSignals[] = {SIGTERM, SIGHUP, SIGINT};

std::atomic<bool> installed{false};

int closePipe[2] = {-1, -1};

void onFatalSignal(int sig) {
    LastStop::writeNow();
    // Then end as the signal would have: the default action, core file included.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void onCloseSignal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    // A full pipe already holds a close request: nothing is lost.
    [[maybe_unused]] const ssize_t n = ::write(closePipe[1], &byte, 1);
    errno = saved;
}

void atExit() {
    LastStop::writeNow();
}

} // namespace

void LastStop::install() {
    if (installed.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : kFatalSignals)
        ::sigaction(sig, &action, nullptr);
    // Qt ends the process with exit() when the X server goes away.
    std::atexit(atExit);
}

// A fatal signal's handler writes the stop and ends the process itself.
bool LastStop::finalStopWritten() {
    return false;
}

void LastStop::writeStop(qintptr line, bool socket, const char* bytes, int size) {
    const int fd = int(line);
    const int saved = errno;
    // The descriptor is non-blocking; two bytes fit in any line that still moves.
    [[maybe_unused]] const ssize_t written =
        socket ? ::send(fd, bytes, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT)
               : ::write(fd, bytes, size_t(size));
    errno = saved;
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (::pipe2(closePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("caelidor: no pipe for termination signals: %s", std::strerror(errno));
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(closePipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
    struct sigaction action {};
    action.sa_handler = onCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kCloseSignals)
        ::sigaction(sig, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (closePipe[0] < 0) return;
    for (int sig : kCloseSignals)
        ::signal(sig, SIG_DFL);
    notifier_.reset();
    ::close(closePipe[0]);
    ::close(closePipe[1]);
    closePipe[0] = closePipe[1] = -1;
}

void TerminationSignals::onReadable() {
    unsigned char bytes[16];
    const ssize_t n = ::read(closePipe[0], bytes, sizeof bytes);
    for (ssize_t i = 0; i < n; ++i)
        emit received(bytes[i]);
}

} // namespace caelidor
