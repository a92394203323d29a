#include "platform/ComPort.h"

#include "platform/ComPorts.h"
#include "platform/Endings.h"
#include "platform/RawLine.h"
#include "platform/TcpLink.h"
#include "platform/UucpLock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace caelidor {

namespace {

Q_LOGGING_CATEGORY(lcLink, "caelidor.link", QtInfoMsg)

constexpr size_t kReadChunk = 1024;
// A peer that sends faster than the program reads (a pseudo-terminal, a USB CDC device
// ignoring the baud rate) must not hold the event loop: take at most this much per
// notification and let the loop run; the notifier fires again while bytes are waiting.
constexpr size_t kMaxReadPerEvent = 4096;

const std::string kWriteFailed = "Operation failed: ";
const std::string kReadFailed = "Operation aborted: ";

// Why a write could not go on.
struct WriteFailure {
    int code;
    bool lineGone; // the device or the connection is gone, not merely slow
};

// The kernel took only part of a write: wait until it has room again or time runs out.
void waitWritable(int fd, bool socket, const QDeadlineTimer& deadline) {
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0) throw WriteFailure{ETIMEDOUT, false};
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, int(std::min<qint64>(left, INT_MAX)));
        if (ready > 0) {
            if (p.revents & POLLOUT) return;
            // Hung up or in error without room: waiting longer cannot help.
            int code = EIO;
            socklen_t size = sizeof code;
            if (socket && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0 || code == 0))
                code = EPIPE;
            throw WriteFailure{code, true};
        }
        if (ready == 0) throw WriteFailure{ETIMEDOUT, false};
        if (errno != EINTR) throw WriteFailure{errno, false};
    }
}

// A failed write that means the adapter was pulled out or the line hung up. On a socket
// every error but a full buffer means the connection is over.
bool lineGone(int code, bool socket) {
    return socket || code == EIO || code == ENXIO || code == ENODEV;
}

} // namespace

// A terminal device or a connected socket, non-blocking, read through a socket notifier.
struct TComPort::Line {
    int fd = -1;
    bool socket = false;
    std::unique_ptr<UucpLock> lock;
    // The terminal's settings before we changed them, put back on close.
    std::optional<termios> saved;
    std::unique_ptr<QSocketNotifier> notifier;
};

TComPort::TComPort(QObject* parent) : QObject(parent) {}

TComPort::~TComPort() {
    Close();
}

void TComPort::Open() {
    Close();
    const QString path = DevicePath();
    if (path.isEmpty()) throw EComHandle(ENOENT);
    if (isTcpName(path)) {
        const std::optional<TcpAddress> address = parseTcpAddress(path);
        if (!address) throw EComHandle(EINVAL);
        auto line = std::make_unique<Line>();
        line->fd = int(connectTcp(*address));
        line->socket = true;
        startReceiving(std::move(line));
    } else {
        openSerial(path);
    }
    qCDebug(lcLink) << "opened" << path << "as COM" << port_;
}

void TComPort::openSerial(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // A file, a FIFO or a folder is no serial line, whatever the open would say.
    struct stat node {};
    if (::stat(native.constData(), &node) != 0) throw EComHandle(errno);
    if (!S_ISCHR(node.st_mode)) throw EComState(ENOTTY);

    // The UUCP lock comes before the open, which raises DTR and RTS on a line that
    // another program may be using.
    auto lock = std::make_unique<UucpLock>();
    if (const int busy = lock->acquire(path)) throw EComHandle(busy);

    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw EComHandle(errno);
    bool exclusive = false;
    const auto abandon = [fd, &exclusive](const termios* restore, auto error) {
        if (restore) ::tcsetattr(fd, TCSANOW, restore);
        // Only our own exclusive mode is ours to clear.
        if (exclusive) ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return error;
    };

    termios previous{};
    if (::tcgetattr(fd, &previous) != 0) throw abandon(nullptr, EComState(errno));

    // Root's open passes another program's exclusive mode: refuse the line ourselves.
    int heldExclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &heldExclusive) == 0 && heldExclusive)
        throw abandon(nullptr, EComHandle(EBUSY));
    // The flock comes before TIOCEXCL so that a refused second open leaves the holder's
    // tty alone. It also holds against root, and against a copy of us without the lock
    // folder.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        throw abandon(nullptr, EComHandle(errno == EWOULDBLOCK ? EBUSY : errno));
    if (::ioctl(fd, TIOCEXCL) != 0) throw abandon(nullptr, EComHandle(errno));
    exclusive = true;

    termios line = previous;
    makeRawLine(line);
    if (::tcsetattr(fd, TCSANOW, &line) != 0) throw abandon(&previous, EComState(errno));

    // Linux raises DTR and RTS on every open. The hand control uses neither and the port
    // is meant to hold both off, so drop them at once. A pseudo-terminal, or a driver
    // without modem lines, refuses the ioctl: there is nothing to hold off there.
    int modemLines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIC, &modemLines) != 0 && errno != ENOTTY && errno != EINVAL)
        throw abandon(&previous, EComState(errno));

    // Bytes that arrived before we owned the line belong to nobody.
    if (::tcflush(fd, TCIOFLUSH) != 0) throw abandon(&previous, EComState(errno));

    auto held = std::make_unique<Line>();
    held->fd = fd;
    held->lock = std::move(lock);
    held->saved = previous;
    startReceiving(std::move(held));
}

void TComPort::startReceiving(std::unique_ptr<Line> line) {
    line_ = std::move(line);
    LastStop::setLine(line_->fd, line_->socket);
    rxQueue_.clear();
    line_->notifier = std::make_unique<QSocketNotifier>(line_->fd, QSocketNotifier::Read);
    connect(line_->notifier.get(), &QSocketNotifier::activated, this, &TComPort::onReadable);
    emit Opened();
}

void TComPort::Close() {
    if (!line_) return;
    qCDebug(lcLink) << "closing COM" << port_;
    releaseDevice();
}

// Never fails: the device may already be gone (adapter pulled out), and the user must
// still be able to disconnect. Errors here only mean there is nothing left to undo.
void TComPort::releaseDevice() {
    const std::unique_ptr<Line> line = std::move(line_);
    const int fd = line->fd;
    if (QSocketNotifier* notifier = line->notifier.get()) {
        notifier->setEnabled(false);
        notifier->disconnect(this);
        // Inside the read handler the notifier is still delivering its own signal.
        if (inRead_) line->notifier.release()->deleteLater();
    }
    if (line->socket) {
        // Closing with unread bytes would reset the connection and drop what we sent
        // last (the stop before a disconnect): take them first, the close then ends
        // the connection after our last byte.
        char discard[kReadChunk];
        while (::read(fd, discard, sizeof discard) > 0) {
        }
    } else {
        // Only writes still pending are abandoned: a frame the line has taken (the stop
        // sent just before closing) must still reach the hand control.
        int pending = 0;
        const bool outputPending = ::ioctl(fd, TIOCOUTQ, &pending) != 0 || pending > 0;
        ::tcflush(fd, outputPending ? TCIOFLUSH : TCIFLUSH);
        if (line->saved) ::tcsetattr(fd, TCSANOW, &*line->saved);
        ::ioctl(fd, TIOCNXCL);
        ::flock(fd, LOCK_UN);
    }
    // Only this process's own descriptor ever gets a last stop.
    LastStop::setLine(-1, false);
    line->notifier.reset();
    ::close(fd);
    rxQueue_.clear();
    emit Closed();
}

void TComPort::onReadable() {
    if (inRead_ || !line_) return;
    inRead_ = true;
    // The RxChar handler may open an error box, whose event loop would bring us back
    // here while the bytes are still waiting: stay deaf until the handler is done.
    QSocketNotifier* notifier = line_->notifier.get();
    notifier->setEnabled(false);
    // No exception may cross the event loop: what a handler let out goes to the owner.
    try {
        receive();
    } catch (const std::exception& e) {
        emit Error(QString::fromUtf8(e.what()));
    } catch (...) {
        emit Error(QStringLiteral("Unknown error"));
    }
    inRead_ = false;
    // A closed port, or one opened again by the handler, has another notifier or none.
    if (line_ && line_->notifier.get() == notifier) notifier->setEnabled(true);
}

void TComPort::receive() {
    char chunk[kReadChunk];
    bool received = false;
    int failure = 0;
    for (size_t taken = 0; taken < kMaxReadPerEvent;) {
        const ssize_t n = ::read(line_->fd, chunk, sizeof chunk);
        if (n > 0) {
            qCDebug(lcLink) << "rx" << QByteArray::fromRawData(chunk, n).toHex(' ');
            keepReceived(chunk, n);
            received = true;
            taken += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A read of 0 is a hung-up line, or a bridge that closed the connection.
        failure = n != 0 ? errno : line_->socket ? ECONNRESET : EIO;
        break;
    }
    if (received) emit RxChar(int(rxQueue_.size()));
    // The handler may have closed the port itself.
    if (failure == 0 || !line_) return;

    // A hung-up line stays readable for ever: let go of it before anyone can wait on it.
    qCWarning(lcLink) << "COM" << port_ << "lost, errno" << failure;
    releaseDevice();
    emit LineLost();
    emit Error(QString::fromStdString(kReadFailed + std::to_string(failure)));
}

int TComPort::put(const void* buffer, int count, bool wait) {
    if (!line_) throw EComIO(kWriteFailed, EBADF);
    if (count <= 0) return 0;
    const int fd = line_->fd;
    const bool socket = line_->socket;
    const char* bytes = static_cast<const char*>(buffer);

    const QDeadlineTimer deadline(writeTimeoutMs(count));
    int done = 0;
    try {
        while (done < count) {
            // A socket whose peer has gone must give EPIPE, not a SIGPIPE that ends us.
            const ssize_t n = socket
                                  ? ::send(fd, bytes + done, size_t(count - done), MSG_NOSIGNAL)
                                  : ::write(fd, bytes + done, size_t(count - done));
            if (n > 0) {
                done += int(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                throw WriteFailure{errno, lineGone(errno, socket)};
            if (!wait) break;
            waitWritable(fd, socket, deadline);
        }
    } catch (const WriteFailure& failure) {
        // The device or the bridge is gone: let go of it now, or the poll would raise
        // the same error twice a second until the user disconnects.
        if (failure.lineGone) {
            qCWarning(lcLink) << "COM" << port_ << "lost on write, errno" << failure.code;
            releaseDevice();
            emit LineLost();
        }
        throw EComIO(kWriteFailed, failure.code);
    }
    if (done > 0) qCDebug(lcLink) << "tx" << QByteArray::fromRawData(bytes, done).toHex(' ');
    return done;
}

bool TComPort::CanWrite() const {
    if (!line_) return false;
    pollfd p{line_->fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

bool TComPort::Drain(int timeoutMs) {
    if (!line_) return true;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int pending = 0;
        if (::ioctl(line_->fd, TIOCOUTQ, &pending) != 0 || pending == 0) return true;
        if (deadline.hasExpired()) return false;
        // About a millisecond a byte at 9600 baud.
        ::usleep(1000);
    }
}

} // namespace caelidor
