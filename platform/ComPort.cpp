#include "platform/ComPort.h"

#include "platform/ComPorts.h"
#include "platform/ErrorBox.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace caelidor {

namespace {

Q_LOGGING_CATEGORY(lcLink, "caelidor.link", QtInfoMsg)

// At 9600 baud a byte leaves in about 1 ms: only a stuck line reaches this time-out.
constexpr qint64 kWriteTimeoutMs = 1000;
constexpr qint64 kWriteTimeoutPerByteMs = 100;

constexpr size_t kReadChunk = 1024;
// A peer that sends faster than the program reads (a pseudo-terminal, a USB CDC device
// ignoring the baud rate) must not hold the event loop: take at most this much per
// notification and let the loop run; the notifier fires again while bytes are waiting.
constexpr size_t kMaxReadPerEvent = 4096;

const std::string kWriteFailed = "Operation failed: ";
const std::string kReadFailed = "Operation aborted: ";

// The kernel took only part of a write: wait until it has room again or time runs out.
void waitWritable(int fd, const QDeadlineTimer& deadline) {
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0) throw EComIO(kWriteFailed, ETIMEDOUT);
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, int(std::min<qint64>(left, INT_MAX)));
        if (ready > 0) {
            if (p.revents & POLLOUT) return;
            // Hung up or in error without room: waiting longer cannot help.
            throw EComIO(kWriteFailed, EIO);
        }
        if (ready == 0) throw EComIO(kWriteFailed, ETIMEDOUT);
        if (errno != EINTR) throw EComIO(kWriteFailed, errno);
    }
}

} // namespace

struct TComPort::SavedTermios {
    termios settings;
};

EComPort::EComPort(const std::string& prefix, int code)
    : std::runtime_error(prefix + std::to_string(code)), code_(code) {}

TComPort::TComPort(QObject* parent) : QObject(parent) {}

TComPort::~TComPort() {
    Close();
}

QString TComPort::DevicePath() const {
    return comDeviceName(port_);
}

void TComPort::Open() {
    Close();
    const QString path = DevicePath();
    if (path.isEmpty()) throw EComHandle(ENOENT);

    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw EComHandle(errno);

    // The lock comes before TIOCEXCL so that a refused second open leaves the holder's
    // tty alone. Root passes TIOCEXCL; it does not pass the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        throw EComHandle(code);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const int code = errno;
        ::close(fd);
        throw EComHandle(code);
    }
    const auto abandon = [fd](const termios* restore, int code) {
        if (restore) ::tcsetattr(fd, TCSANOW, restore);
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return EComState(code);
    };

    termios previous{};
    if (::tcgetattr(fd, &previous) != 0) throw abandon(nullptr, errno);

    termios line = previous;
    ::cfmakeraw(&line);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    // VMIN=1 on a non-blocking fd: an empty port reads EAGAIN, so a read of 0 always
    // means the line hung up (with VMIN=0 the two look alike).
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    ::cfsetispeed(&line, B9600);
    ::cfsetospeed(&line, B9600);
    if (::tcsetattr(fd, TCSANOW, &line) != 0) throw abandon(&previous, errno);

    // Linux raises DTR and RTS on every open. The hand control uses neither and the port
    // is meant to hold both off, so drop them at once. A pseudo-terminal, or a driver
    // without modem lines, refuses the ioctl: there is nothing to hold off there.
    int modemLines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIC, &modemLines) != 0 && errno != ENOTTY && errno != EINVAL)
        throw abandon(&previous, errno);

    // Bytes that arrived before we owned the line belong to nobody.
    if (::tcflush(fd, TCIOFLUSH) != 0) throw abandon(&previous, errno);

    fd_ = fd;
    saved_ = std::make_unique<SavedTermios>(SavedTermios{previous});
    rxQueue_.clear();
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TComPort::onReadable);
    qCDebug(lcLink) << "opened" << path << "as COM" << port_;
}

void TComPort::Close() {
    if (fd_ < 0) return;
    qCDebug(lcLink) << "closing COM" << port_;
    releaseDevice();
}

// Never fails: the device may already be gone (adapter pulled out), and the user must
// still be able to disconnect. Errors here only mean there is nothing left to undo.
void TComPort::releaseDevice() {
    dropNotifier();
    // Only writes still pending are abandoned: a frame the line has taken (the stop sent
    // just before closing) must still reach the hand control.
    int pending = 0;
    const bool outputPending = ::ioctl(fd_, TIOCOUTQ, &pending) != 0 || pending > 0;
    ::tcflush(fd_, outputPending ? TCIOFLUSH : TCIFLUSH);
    if (saved_) ::tcsetattr(fd_, TCSANOW, &saved_->settings);
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    saved_.reset();
    rxQueue_.clear();
}

void TComPort::dropNotifier() {
    if (!notifier_) return;
    notifier_->setEnabled(false);
    notifier_->disconnect(this);
    // Inside the read handler the notifier is still delivering its own signal.
    if (inRead_)
        notifier_.release()->deleteLater();
    else
        notifier_.reset();
}

void TComPort::onReadable() {
    if (inRead_ || !notifier_) return;
    inRead_ = true;
    // The RxChar handler may open an error box, whose event loop would bring us back
    // here while the bytes are still waiting: stay deaf until the handler is done.
    notifier_->setEnabled(false);
    guarded([this] { receive(); });
    inRead_ = false;
    if (notifier_) notifier_->setEnabled(true);
}

void TComPort::receive() {
    char chunk[kReadChunk];
    bool received = false;
    int failure = 0;
    for (size_t taken = 0; taken < kMaxReadPerEvent;) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            qCDebug(lcLink) << "rx" << QByteArray::fromRawData(chunk, n).toHex(' ');
            // NUL bytes never reach the program; the reply parser does not expect them.
            std::copy_if(chunk, chunk + n, std::back_inserter(rxQueue_),
                         [](char c) { return c != '\0'; });
            received = true;
            taken += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        failure = n == 0 ? EIO : errno;
        break;
    }
    if (received) emit RxChar(int(rxQueue_.size()));
    // The handler may have closed the port itself.
    if (failure == 0 || fd_ < 0) return;

    // A hung-up line stays readable for ever: let go of it before anyone can wait on it.
    qCWarning(lcLink) << "COM" << port_ << "lost, errno" << failure;
    releaseDevice();
    emit LineLost();
    throw EComIO(kReadFailed, failure);
}

int TComPort::ReadStr(QByteArray& text, int count) {
    const int n = std::clamp(count, 0, int(rxQueue_.size()));
    text = rxQueue_.left(n);
    rxQueue_.remove(0, n);
    return n;
}

int TComPort::Write(const void* buffer, int count) {
    if (fd_ < 0) throw EComIO(kWriteFailed, EBADF);
    if (count <= 0) return 0;
    const char* bytes = static_cast<const char*>(buffer);
    qCDebug(lcLink) << "tx" << QByteArray::fromRawData(bytes, count).toHex(' ');

    const QDeadlineTimer deadline(kWriteTimeoutMs + kWriteTimeoutPerByteMs * count);
    int done = 0;
    try {
        while (done < count) {
            const ssize_t n = ::write(fd_, bytes + done, size_t(count - done));
            if (n > 0) {
                done += int(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throw EComIO(kWriteFailed, errno);
            waitWritable(fd_, deadline);
        }
    } catch (const EComIO& e) {
        // The device is gone (adapter pulled out, line hung up): let go of it now, or the
        // poll would raise the same error twice a second until the user disconnects.
        if (e.Code() == EIO || e.Code() == ENXIO || e.Code() == ENODEV) {
            qCWarning(lcLink) << "COM" << port_ << "lost on write, errno" << e.Code();
            releaseDevice();
            emit LineLost();
        }
        throw;
    }
    return count;
}

bool TComPort::Drain(int timeoutMs) {
    if (fd_ < 0) return true;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int pending = 0;
        if (::ioctl(fd_, TIOCOUTQ, &pending) != 0 || pending == 0) return true;
        if (deadline.hasExpired()) return false;
        // About a millisecond a byte at 9600 baud.
        ::usleep(1000);
    }
}

// Write already returns only once the kernel holds every byte (the caller's buffer is
// free again) and never waits for the UART to send them, so waitFor asks for nothing more.
int TComPort::WriteStr(const QByteArray& text, [[maybe_unused]] bool waitFor) {
    return Write(text.constData(), int(text.size()));
}

} // namespace caelidor
