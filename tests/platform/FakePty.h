// A pseudo-terminal whose slave stands in for the serial device: the code under test
// opens the slave path, the test plays the hand control on the master side.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

class FakePty {
public:
    FakePty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0) return;
        if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            hangUp();
            return;
        }
        slavePath_ = ::ptsname(master_);
    }
    ~FakePty() { hangUp(); }
    FakePty(const FakePty&) = delete;
    FakePty& operator=(const FakePty&) = delete;

    bool ok() const { return master_ >= 0 && !slavePath_.isEmpty(); }
    int master() const { return master_; }
    const QByteArray& slavePath() const { return slavePath_; }

    // The hand control goes away: the slave side sees a hang-up.
    void hangUp() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    bool write(const QByteArray& bytes, int timeoutMs = 5000) const {
        return writeAll(master_, bytes, timeoutMs);
    }

    // Up to count bytes the program sent, waiting at most timeoutMs for them all.
    QByteArray read(int count, int timeoutMs = 5000) const {
        QByteArray got;
        const QDeadlineTimer deadline(timeoutMs);
        while (got.size() < count && !deadline.hasExpired()) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, int(qMin<qint64>(deadline.remainingTime(), INT_MAX))) <= 0) continue;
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

    static bool writeAll(int fd, const QByteArray& bytes, int timeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (deadline.hasExpired()) return false;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, int(qMin<qint64>(deadline.remainingTime(), INT_MAX)));
        }
        return true;
    }

private:
    int master_ = -1;
    QByteArray slavePath_;
};
