#include "platform/SerialPort.h"

#include "platform/ComPorts.h"
#include "platform/Endings.h"
#include "platform/RawLine.h"
#include "platform/TcpLink.h"
#include "platform/UucpLock.h"

#include <QDeadlineTimer>
#include <QFile>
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

constexpr size_t kReadChunk = 1024;
// A peer that sends faster than the program reads (a pseudo-terminal, a USB CDC device
// ignoring the baud rate) must not hold the event loop: take at most this much per
// notification and let the loop run; the notifier fires again while bytes are waiting.
constexpr size_t kMaxReadPerEvent = 4096;

// What the log calls the codes of failures.
constexpr const char* kCodeName = "errno";

// Why a write could not go on.
struct WriteFailure {
    int code;
    bool lineGone; // the device or the connection is gone, not merely slow
};

// A failed write that means the adapter was pulled out or the line hung up. On a socket
// every error but a full buffer means the connection is over.
bool lineGone(int code, bool socket) {
    return socket || code == EIO || code == ENXIO || code == ENODEV;
}

} // namespace

// A terminal device or a connected socket, non-blocking, read through a socket notifier.
struct SerialPort::Line {
    int fd = -1;
    bool socket = false;
    std::unique_ptr<UucpLock> lock;
    // The terminal's settings before we changed them, put back on close.
    std::optional<termios> saved;
    std::unique_ptr<QSocketNotifier> notifier;
};

// Line is complete only here.
SerialPort::SerialPort(QObject* parent) : QObject(parent) {
    txRetry_.setSingleShot(true);
    connect(&txRetry_, &QTimer::timeout, this, [this] { sendKept(true); });
}

int SerialPort::timeoutCode() {
    return ETIMEDOUT;
}

SerialPort::~SerialPort() {
    close();
}

void SerialPort::openLine(const QString& path) {
    if (path.isEmpty()) throw PortOpenError(ENOENT);
    if (isTcpName(path)) {
        const std::optional<TcpAddress> address = parseTcpAddress(path);
        if (!address) throw PortOpenError(EINVAL);
        auto line = std::make_unique<Line>();
        line->fd = int(connectTcp(*address));
        line->socket = true;
        startReceiving(std::move(line));
    } else {
        openSerial(path);
    }
}

void SerialPort::openSerial(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // A file, a FIFO or a folder is no serial line, whatever the open would say.
    struct stat node {};
    if (::stat(native.constData(), &node) != 0) throw PortOpenError(errno);
    if (!S_ISCHR(node.st_mode)) throw PortSetupError(ENOTTY);

    // The UUCP lock comes before the open, which raises DTR and RTS on a line that
    // another program may be using.
    auto lock = std::make_unique<UucpLock>();
    if (const int busy = lock->acquire(path)) throw PortOpenError(busy);

    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw PortOpenError(errno);
    bool exclusive = false;
    const auto abandon = [fd, &exclusive](const termios* restore, auto error) {
        if (restore) ::tcsetattr(fd, TCSANOW, restore);
        // Only our own exclusive mode is ours to clear.
        if (exclusive) ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return error;
    };

    termios previous{};
    if (::tcgetattr(fd, &previous) != 0) throw abandon(nullptr, PortSetupError(errno));

    // Root's open passes another program's exclusive mode: refuse the line ourselves.
    int heldExclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &heldExclusive) == 0 && heldExclusive)
        throw abandon(nullptr, PortOpenError(EBUSY));
    // The flock comes before TIOCEXCL so that a refused second open leaves the holder's
    // tty alone. It also holds against root, and against a copy of us without the lock
    // folder.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        throw abandon(nullptr, PortOpenError(errno == EWOULDBLOCK ? EBUSY : errno));
    if (::ioctl(fd, TIOCEXCL) != 0) throw abandon(nullptr, PortOpenError(errno));
    exclusive = true;

    termios line = previous;
    makeRawLine(line);
    if (::tcsetattr(fd, TCSANOW, &line) != 0) throw abandon(&previous, PortSetupError(errno));

    // Linux raises DTR and RTS on every open. The hand control uses neither and the port
    // is meant to hold both off, so drop them at once. A pseudo-terminal, or a driver
    // without modem lines, refuses the ioctl: there is nothing to hold off there.
    int modemLines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIC, &modemLines) != 0 && errno != ENOTTY && errno != EINVAL)
        throw abandon(&previous, PortSetupError(errno));

    // Bytes that arrived before we owned the line belong to nobody.
    if (::tcflush(fd, TCIOFLUSH) != 0) throw abandon(&previous, PortSetupError(errno));

    auto held = std::make_unique<Line>();
    held->fd = fd;
    held->lock = std::move(lock);
    held->saved = previous;
    startReceiving(std::move(held));
}

void SerialPort::startReceiving(std::unique_ptr<Line> line) {
    line_ = std::move(line);
    LastStop::setLine(line_->fd, line_->socket);
    rxQueue_.clear();
    txKept_.clear();
    txRetry_.stop();
    line_->notifier = std::make_unique<QSocketNotifier>(line_->fd, QSocketNotifier::Read);
    connect(line_->notifier.get(), &QSocketNotifier::activated, this, &SerialPort::onReadable);
    emit opened();
}

// Never fails: the device may already be gone (adapter pulled out), and the user must
// still be able to disconnect. Errors here only mean there is nothing left to undo.
void SerialPort::releaseDevice() {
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
    txKept_.clear();
    txRetry_.stop();
    emit closed();
}

void SerialPort::onReadable() {
    if (inRead_ || !line_) return;
    inRead_ = true;
    // The received handler may open an error box, whose event loop would bring us back
    // here while the bytes are still waiting: stay deaf until the handler is done.
    QSocketNotifier* notifier = line_->notifier.get();
    notifier->setEnabled(false);
    receiveReporting();
    inRead_ = false;
    // A closed port, or one opened again by the handler, has another notifier or none.
    if (line_ && line_->notifier.get() == notifier) notifier->setEnabled(true);
}

void SerialPort::receive() {
    char chunk[kReadChunk];
    bool gotBytes = false;
    int failure = 0;
    for (size_t taken = 0; taken < kMaxReadPerEvent;) {
        const ssize_t n = ::read(line_->fd, chunk, sizeof chunk);
        if (n > 0) {
            keepReceived(chunk, n);
            gotBytes = true;
            taken += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A read of 0 is a hung-up line, or a bridge that closed the connection.
        failure = n != 0 ? errno : line_->socket ? ECONNRESET : EIO;
        break;
    }
    endReceive(gotBytes, failure, kCodeName);
}

int SerialPort::put(const void* buffer, int count) {
    if (!line_) failWrite(EBADF, false, kCodeName);
    if (count <= 0) return 0;
    const int fd = line_->fd;
    const bool socket = line_->socket;
    const char* bytes = static_cast<const char*>(buffer);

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
            break; // full: the rest is kept by write, or left to the caller
        }
    } catch (const WriteFailure& failure) {
        failWrite(failure.code, failure.lineGone, kCodeName);
    }
    return sent(bytes, done);
}

bool SerialPort::canWrite() const {
    if (!line_ || !txKept_.isEmpty()) return false;
    pollfd p{line_->fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

bool SerialPort::drain(int timeoutMs) {
    if (!line_) return true;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        try {
            sendKept(false);
        } catch (const PortError&) {
            return false;
        }
        if (!line_) return true;
        int pending = 0;
        if (txKept_.isEmpty() && (::ioctl(line_->fd, TIOCOUTQ, &pending) != 0 || pending == 0))
            return true;
        if (deadline.hasExpired()) return false;
        // About a millisecond a byte at 9600 baud.
        ::usleep(1000);
    }
}

} // namespace caelidor
