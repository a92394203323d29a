#include "link/SharedLine.h"

#include "link/ShareServer.h"
#include "platform/ComPort.h"
#include "platform/Endings.h"

namespace caelidor {

namespace {

// A line that took only part of the queue's bytes is tried again this soon: at 9600 baud
// a byte leaves in about a millisecond.
constexpr int kRetryMs = 10;

} // namespace

SharedLine::SharedLine(TComPort* port, QObject* parent)
    : QObject(parent), port_(port), server_(std::make_unique<ShareServer>()) {
    clock_.start();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        queue_.tick(now());
        flush();
        settle();
    });
    connect(port_, &TComPort::Opened, this, &SharedLine::portOpened);
    connect(port_, &TComPort::Closed, this, &SharedLine::portClosed);
    // The server logs each arrival and departure.
    connect(server_.get(), &ShareServer::clientArrived, this, [this](int id) {
        queue_.clientArrived(id);
        emit clientsChanged(clients());
    });
    connect(server_.get(), &ShareServer::bytesFromClient, this, &SharedLine::fromClient);
    connect(server_.get(), &ShareServer::clientLeft, this, &SharedLine::clientLeft);
    connect(server_.get(), &ShareServer::shareError, this,
            [](const QString& message) { qCWarning(lcShare).noquote() << message; });
}

SharedLine::~SharedLine() = default;

bool SharedLine::share(const std::vector<ShareAddress>& addresses, QString* error) {
    shared_ = server_->listen(addresses, error);
    port_->SetKeepNul(shared_);
    if (shared_ && port_->Connected()) server_->setOpen(true);
    return shared_;
}

int SharedLine::clients() const {
    return server_->clientCount();
}

void SharedLine::write(const QByteArray& frame) {
    // Unshared, or a closed port that refuses the frame so the user sees why: the port's
    // own write, as without a share.
    if (!shared_ || !port_->Connected()) {
        port_->Write(frame.constData(), int(frame.size()));
        return;
    }
    queue_.own(frame, now());
    outbox_ += queue_.takeLine();
    if (outbox_.isEmpty()) return; // behind a client's frame: it goes with that answer
    // As before: the caller waits until the line has the bytes, and hears of a failure.
    const QByteArray bytes = std::exchange(outbox_, {});
    port_->Write(bytes.constData(), int(bytes.size()));
    settle();
}

void SharedLine::closing() {
    if (!shared_ || !port_->Connected()) return;
    queue_.closing(now());
    const QByteArray bytes = std::exchange(outbox_, {}) + queue_.takeLine();
    if (!bytes.isEmpty()) port_->Write(bytes.constData(), int(bytes.size()));
}

int SharedLine::writeAvailable(const QByteArray& frame) {
    if (!shared_) return port_->WriteAvailable(frame);
    // A line still holding earlier bytes, or with no room now, skips this poll.
    if (!outbox_.isEmpty() || !port_->CanWrite()) return 0;
    queue_.own(frame, now());
    flush();
    settle();
    return int(frame.size());
}

QByteArray SharedLine::received(const QByteArray& bytes) {
    // Unshared, every byte is the program's (the port has dropped the NULs).
    if (!shared_) return bytes;
    queue_.received(bytes, now());
    flush();
    settle();
    QByteArray mine = queue_.takeProgramReplies();
    mine.removeIf([](char c) { return c == '\0'; });
    return mine;
}

void SharedLine::portOpened() {
    if (shared_) server_->setOpen(true);
}

void SharedLine::portClosed() {
    lostClientSlew_ = lostClientSlew_ || queue_.clientSlewMayRun();
    queue_.lineClosed();
    outbox_.clear();
    paused_.clear();
    timer_.stop();
    LastStop::setClientSlew(false);
    if (shared_) server_->setOpen(false);
}

void SharedLine::fromClient(int id, const QByteArray& bytes) {
    queue_.fromClient(id, bytes, now());
    if (queue_.pendingFrames(id) >= LineQueue::kMaxPendingFrames && paused_.insert(id).second)
        server_->pauseReading(id, true);
    flush();
    settle();
}

void SharedLine::clientLeft(int id) {
    paused_.erase(id);
    const bool slewMayRun = queue_.clientLeft(id, now());
    flush();
    settle();
    emit clientsChanged(clients());
    if (slewMayRun) emit clientSlewLeft();
}

void SharedLine::flush() {
    outbox_ += queue_.takeLine();
    if (outbox_.isEmpty() || !port_->Connected()) return;
    try {
        outbox_.remove(0, port_->WriteAvailable(outbox_));
    } catch (const std::exception& e) {
        // A client's frame never opens a box: a line that is gone closes the port, and
        // that is reported on its own.
        qCWarning(lcShare) << "writing for a sharing program failed:" << e.what();
        outbox_.clear();
    }
}

void SharedLine::settle() {
    for (LineQueue::ClientReply& reply : queue_.takeClientReplies())
        server_->send(reply.client, reply.bytes);
    for (const LineQueue::Report& report : queue_.takeReports()) {
        switch (report.kind) {
        case LineQueue::Report::Kind::Garbage:
            qCWarning(lcShare) << "program" << report.owner
                               << "sent a byte that starts no frame: dropped";
            break;
        case LineQueue::Report::Kind::Overflow:
            qCWarning(lcShare) << "program" << report.owner
                               << "sends faster than the line: frames dropped";
            break;
        case LineQueue::Report::Kind::ReplyLost:
            // Alone on the line the program never waits for its answers.
            if (queue_.passThrough()) break;
            qCWarning(lcShare) << "no answer in time to a frame of"
                               << (report.owner == LineQueue::kProgram ? "Caelidor"
                                                                       : "a sharing program");
            break;
        }
    }
    for (auto it = paused_.begin(); it != paused_.end();) {
        if (queue_.pendingFrames(*it) < LineQueue::kMaxPendingFrames / 2) {
            server_->pauseReading(*it, false);
            it = paused_.erase(it);
        } else {
            ++it;
        }
    }
    LastStop::setClientSlew(queue_.clientSlewMayRun());
    std::optional<LineQueue::Millis> due = queue_.nextDeadline();
    if (!outbox_.isEmpty()) due = std::min(due.value_or(now() + kRetryMs), now() + kRetryMs);
    if (due)
        timer_.start(int(std::max<LineQueue::Millis>(0, *due - now())));
    else
        timer_.stop();
}

} // namespace caelidor
