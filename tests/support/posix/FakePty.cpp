#include "tests/support/FakePty.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

int msLeft(const QDeadlineTimer& deadline) {
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
}

} // namespace

FakePty::FakePty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) return;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        hangUp();
        return;
    }
    slavePath_ = ::ptsname(master_);
}

FakePty::~FakePty() {
    hangUp();
}

void FakePty::hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

bool FakePty::write(const QByteArray& bytes, int timeoutMs) const {
    return writeAll(master_, bytes, timeoutMs);
}

bool FakePty::writeAll(int fd, const QByteArray& bytes, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        // Full: sleep in poll until the reader makes room.
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0 && deadline.hasExpired()) return false;
        if (p.revents & (POLLERR | POLLNVAL)) return false;
    }
    return true;
}

QByteArray FakePty::read(int count, int timeoutMs) {
    QByteArray got = received_.left(count);
    received_.remove(0, got.size());
    const QDeadlineTimer deadline(timeoutMs);
    while (got.size() < count && master_ >= 0) {
        pollfd p{master_, POLLIN, 0};
        const int ready = ::poll(&p, 1, msLeft(deadline));
        if (ready == 0) break; // deadline
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (!(p.revents & POLLIN)) break; // no slave open: nothing can come
        char chunk[4096];
        const ssize_t n = ::read(master_, chunk, qMin<qsizetype>(count - got.size(), 4096));
        if (n > 0)
            got.append(chunk, n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return got;
}

void FakePty::drain() {
    if (master_ < 0) return;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n > 0)
            received_.append(chunk, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EAGAIN: all there is; EIO: no slave open
    }
}

// One wait of the event loop that ends when the master has bytes, or at the deadline.
bool FakePty::waitInEventLoop(int timeoutMs) {
    if (master_ < 0 || timeoutMs <= 0) return false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, 0);
    if (p.revents & POLLHUP) {
        // No slave open: the master reports a hang-up until the program opens the line
        // again, which it only does from an event. Look again after each short wait.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
        return true;
    }
    QSocketNotifier readable(master_, QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
}
