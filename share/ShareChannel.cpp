#include "share/ShareChannel.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>

namespace caelidor {

namespace {

// Bytes read aside while a paused client's departure is watched (where the system needs
// that): 64 KiB, what a client may have in flight; past it the departure is seen once the
// client is read again. Worst effect: a program that floods a paused line leaves a little
// later.
constexpr qsizetype kMaxHeldWhilePaused = 64 * 1024;

void disposeNotifier(QSocketNotifier*& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    notifier->disconnect();
    // It may be delivering its own signal right now.
    notifier->deleteLater();
    notifier = nullptr;
}

} // namespace

ShareChannel::ShareChannel(ShareHandle fd, Kind kind, QObject* context,
                           std::function<void()> onReadable, std::function<void()> onWritable)
    : fd_(fd), kind_(kind), context_(context), onReadable_(std::move(onReadable)) {
    reader_ = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    QObject::connect(reader_, &QSocketNotifier::activated, context,
                     [this] { onReaderActivated(); });
    writer_ = new QSocketNotifier(fd, QSocketNotifier::Write, context);
    writer_->setEnabled(false);
    QObject::connect(writer_, &QSocketNotifier::activated, context, std::move(onWritable));
}

ShareChannel::~ShareChannel() {
    watch_.reset();
    disposeNotifier(reader_);
    disposeNotifier(writer_);
    if (kind_ == Kind::Tcp)
        closeConnection(fd_);
    else
        shareSocket::closeDescriptor(fd_);
}

void ShareChannel::closeConnection(ShareHandle fd) {
    shareSocket::closeConnection(fd);
}

void ShareChannel::onReaderActivated() {
    if (watch_) {
        watch_->readable();
        return;
    }
    // A copy: the handler may destroy this channel.
    const auto handler = onReadable_;
    handler();
}

ShareChannel::Read ShareChannel::read(QByteArray* bytes, int* code, int limit) {
    limit = std::clamp(limit, 1, kMaxReadPerEvent);
    if (!held_.isEmpty()) {
        *bytes = held_.left(limit);
        held_.remove(0, bytes->size());
        // The kernel may hold nothing more to wake the reader for the rest.
        if (!held_.isEmpty()) QMetaObject::invokeMethod(context_, onReadable_, Qt::QueuedConnection);
        return Read::Bytes;
    }
    char buffer[kMaxReadPerEvent];
    qsizetype n = 0;
    switch (shareSocket::readSome(fd_, buffer, limit, &n, code)) {
    case shareSocket::Io::Done:
        *bytes = QByteArray(buffer, n);
        return Read::Bytes;
    case shareSocket::Io::WouldBlock:
        return Read::Nothing;
    case shareSocket::Io::Ended:
    case shareSocket::Io::Failed:
        break;
    }
    return Read::Ended;
}

void ShareChannel::setReading(bool on) {
    if (on) stopWatchingDeparture();
    reader_->setEnabled(on);
    if (on && !held_.isEmpty())
        QMetaObject::invokeMethod(context_, onReadable_, Qt::QueuedConnection);
}

bool ShareChannel::watchDeparture(std::function<void(int code)> departed, QString* problem) {
    watch_ = shareSocket::watchDeparture(fd_, kind_ == Kind::Pty, context_, reader_, &held_,
                                         kMaxHeldWhilePaused, std::move(departed), problem);
    return watch_ != nullptr;
}

void ShareChannel::stopWatchingDeparture() {
    watch_.reset();
}

bool ShareChannel::send(const QByteArray& bytes, int* code) {
    const bool waiting = !pending_.isEmpty();
    pending_ += bytes;
    return waiting || flush(code);
}

bool ShareChannel::flush(int* code) {
    while (!pending_.isEmpty()) {
        qsizetype n = 0;
        switch (shareSocket::writeSome(fd_, kind_ == Kind::Tcp, pending_.constData(),
                                       pending_.size(), &n, code)) {
        case shareSocket::Io::Done:
            pending_.remove(0, n);
            continue;
        case shareSocket::Io::WouldBlock:
            writer_->setEnabled(true);
            return true;
        case shareSocket::Io::Ended:
        case shareSocket::Io::Failed:
            return false;
        }
    }
    writer_->setEnabled(false);
    return true;
}

void ShareChannel::discardPending() {
    pending_.clear();
    writer_->setEnabled(false);
}

} // namespace caelidor
