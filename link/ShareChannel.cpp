#include "link/ShareChannel.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace caelidor {

namespace {

// Unread input makes close() reset a connection; taking it first lets the peer read a
// plain end of stream. 64 KiB: what a client may have in flight when let go; a flood
// beyond it is not worth the wait, and its peer then reads a reset.
constexpr int kMaxDrainBeforeClose = 64 * 1024;

void disposeNotifier(QSocketNotifier*& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    notifier->disconnect();
    // It may be delivering its own signal right now.
    notifier->deleteLater();
    notifier = nullptr;
}

} // namespace

ShareChannel::ShareChannel(int fd, Kind kind, QObject* context, std::function<void()> onReadable,
                           std::function<void()> onWritable)
    : fd_(fd), kind_(kind) {
    reader_ = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    QObject::connect(reader_, &QSocketNotifier::activated, context, std::move(onReadable));
    writer_ = new QSocketNotifier(fd, QSocketNotifier::Write, context);
    writer_->setEnabled(false);
    QObject::connect(writer_, &QSocketNotifier::activated, context, std::move(onWritable));
}

ShareChannel::~ShareChannel() {
    disposeNotifier(reader_);
    disposeNotifier(writer_);
    if (kind_ == Kind::Tcp)
        closeConnection(fd_);
    else
        ::close(fd_);
}

void ShareChannel::closeConnection(int fd) {
    char discard[4096];
    for (int taken = 0; taken < kMaxDrainBeforeClose;) {
        const ssize_t n = ::read(fd, discard, sizeof discard);
        if (n <= 0) break;
        taken += int(n);
    }
    ::close(fd);
}

ShareChannel::Read ShareChannel::read(QByteArray* bytes, int* code) {
    char buffer[kMaxReadPerEvent];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
        *bytes = QByteArray(buffer, qsizetype(n));
        return Read::Bytes;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Read::Nothing;
    *code = n < 0 ? errno : 0;
    return Read::Ended;
}

void ShareChannel::setReading(bool on) {
    reader_->setEnabled(on);
}

bool ShareChannel::send(const QByteArray& bytes, int* code) {
    const bool waiting = !pending_.isEmpty();
    pending_ += bytes;
    return waiting || flush(code);
}

bool ShareChannel::flush(int* code) {
    while (!pending_.isEmpty()) {
        const char* data = pending_.constData();
        const size_t size = size_t(pending_.size());
        // A pty never raises SIGPIPE; a socket must be told not to.
        const ssize_t n =
            kind_ == Kind::Pty ? ::write(fd_, data, size) : ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            pending_.remove(0, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writer_->setEnabled(true);
            return true;
        }
        *code = n < 0 ? errno : EIO;
        return false;
    }
    writer_->setEnabled(false);
    return true;
}

void ShareChannel::discardPending() {
    pending_.clear();
    writer_->setEnabled(false);
}

} // namespace caelidor
