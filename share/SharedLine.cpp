#include "share/SharedLine.h"

#include "share/ShareServer.h"
#include "platform/SerialPort.h"

#include <algorithm>

namespace caelidor {

namespace {

// A line that took only part of the queue's bytes is tried again this soon: at 9600 baud
// a byte leaves in about a millisecond.
constexpr int kRetryMs = 10;
// 9600 baud, a start bit, 8 data bits, a stop bit.
constexpr int kLineBytesPerSecond = 960;

const QByteArray kVersionRequest = "V";

QString hexText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' '));
}

// What a client sent that starts no frame, for the log: text as text (another protocol's
// commands are recognisable), anything else in hex.
QString describeBytes(const QByteArray& bytes) {
    const bool text = std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t';
    });
    if (!text) return QStringLiteral("binary bytes ") + hexText(bytes);
    QString shown = QString::fromLatin1(bytes);
    shown.replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return QStringLiteral("text \"%1\" (another protocol?)").arg(shown);
}

SharedLine::Clock steadyClock() {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return LineQueue::Millis(timer->elapsed()); };
}

} // namespace

SharedLine::SharedLine(SerialPort* port, QObject* parent)
    : SharedLine(port, steadyClock(), parent) {}

SharedLine::SharedLine(SerialPort* port, Clock clock, QObject* parent)
    : QObject(parent), port_(port), server_(std::make_unique<ShareServer>()),
      clock_(std::move(clock)) {
    timer_.setSingleShot(true);
    queue_.setLineRate(kLineBytesPerSecond);
    connect(&timer_, &QTimer::timeout, this, &SharedLine::onTimer);
    // The version's answer may hold a NUL (4.0); the program's share is stripped of
    // them after it has been read.
    port_->setKeepNul(true);
    connect(port_, &SerialPort::opened, this, &SharedLine::portOpened);
    connect(port_, &SerialPort::closed, this, &SharedLine::portClosed);
    // The server logs each arrival and departure.
    connect(server_.get(), &ShareServer::clientArrived, this,
            [this](int id, const QString&, bool watcher) {
                queue_.clientArrived(id, watcher);
                emit clientsChanged(clients());
            });
    connect(server_.get(), &ShareServer::bytesFromClient, this, &SharedLine::fromClient);
    // A client is read only for the frames it may still queue: never let go for what it
    // wrote while it was not read.
    server_->setRoom(
        [this](int id) { return LineQueue::kMaxPendingFrames - queue_.pendingFrames(id); });
    connect(server_.get(), &ShareServer::clientLeft, this, &SharedLine::clientLeft);
    // The server has logged it; the window shows it.
    connect(server_.get(), &ShareServer::shareError, this, &SharedLine::shareError);
}

SharedLine::~SharedLine() = default;

bool SharedLine::share(const std::vector<ShareAddress>& addresses, QString* error) {
    shared_ = server_->listen(addresses, error);
    if (shared_ && port_->isOpen()) server_->setOpen(true);
    return shared_;
}

int SharedLine::clients() const {
    return server_->clientCount();
}

void SharedLine::write(const QByteArray& frame) {
    // Unshared, or a closed port that refuses the frame so the user sees why: the port's
    // own write, as without a share.
    if (!shared_ || !port_->isOpen()) {
        port_->write(frame.constData(), int(frame.size()));
        return;
    }
    queue_.own(frame, now());
    writeOut();
    settle();
}

void SharedLine::writeStop(const QByteArray& frame) {
    if (!shared_ || !port_->isOpen()) {
        port_->write(frame.constData(), int(frame.size()));
        return;
    }
    queue_.stop(frame, now());
    writeOut();
    settle();
}

void SharedLine::closing() {
    if (!shared_ || !port_->isOpen()) return;
    queue_.closing(now());
    writeOut();
    settle();
}

int SharedLine::writeAvailable(const QByteArray& frame) {
    if (!shared_) return port_->writeAvailable(frame);
    // The same request still waiting behind a sharing program's frame is answered with
    // the position of that moment: asking again would only heap requests on the line.
    // After a give-up whose echo never came the line is stuck: the poll is refused, as on
    // a line that takes nothing, so the user is told.
    // The line is judged as it is now: time-outs that fell due count first, though the
    // timer that applies them may not have had its turn yet.
    queue_.tick(now());
    flush();
    int taken = 0;
    if (queue_.stuck())
        taken = 0;
    else if (queue_.holds(frame))
        taken = int(frame.size());
    // A port still holding bytes the queue let go, or with no room now, skips this poll.
    else if (!portFull_ && port_->canWrite()) {
        queue_.own(frame, now());
        flush();
        taken = int(frame.size());
    }
    settle();
    return taken;
}

QByteArray SharedLine::received(const QByteArray& bytes) {
    QByteArray mine = bytes;
    if (shared_) {
        queue_.received(bytes, now());
        flush();
        settle();
        mine = queue_.takeProgramReplies();
    }
    const bool asking = versionQuery_.waiting();
    mine = versionQuery_.feed(std::move(mine), now());
    if (asking && !versionQuery_.waiting()) {
        queue_.setVersion(versionQuery_.version());
        if (const auto known = versionQuery_.version()) {
            if (shared_) qCInfo(lcShare).noquote() << "hand control version" << versionText(*known);
            // Not from inside the port's read: the window may open a box about it.
            QMetaObject::invokeMethod(this, &SharedLine::versionChanged, Qt::QueuedConnection);
        }
    }
    mine.removeIf([](char c) { return c == '\0'; });
    return mine;
}

// Asked once per connection, before the first poll; nothing waits on the answer.
void SharedLine::portOpened() {
    if (shared_) server_->setOpen(true);
    try {
        write(kVersionRequest);
        versionQuery_.asked(now());
    } catch (const std::exception& e) {
        qCWarning(lcShare) << "asking the hand control's version failed:" << e.what();
    }
    settle();
}

void SharedLine::portClosed() {
    lostClientSlew_ = lostClientSlew_ || queue_.clientSlewMayRunUnconfirmed();
    queue_.lineClosed();
    written_.reset();
    queue_.setVersion(std::nullopt);
    versionQuery_.forget();
    paused_.clear();
    timer_.stop();
    noteClientSlew();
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
    queue_.clientLeft(id, now());
    flush();
    settle();
    emit clientsChanged(clients());
}

void SharedLine::onTimer() {
    queue_.tick(now());
    versionQuery_.expire(now());
    flush();
    settle();
}

void SharedLine::writeOut() {
    const QByteArray bytes = queue_.writable(now());
    portFull_ = false;
    if (bytes.isEmpty()) return;
    int taken = 0;
    try {
        taken = port_->writeAvailable(bytes);
    } catch (...) {
        // The line refused: what it may have taken is not known. A slew in it may run and
        // a stop in it may not have left; the queue resynchronises the line.
        queue_.wroteUnknown(now());
        written_.reset();
        throw;
    }
    portFull_ = taken < bytes.size();
    wrote(taken);
}

void SharedLine::wrote(qsizetype count) {
    const auto frames = written_.took(queue_.unwritten().first(count), queue_.unwrittenOwners());
    queue_.wrote(count, now());
    for (const WrittenFrames::Frame& frame : frames)
        if (frame.owner > LineQueue::kProgram && frame.bytes.startsWith('T'))
            emit clientTrackingMode(std::uint8_t(frame.bytes.back()));
}

void SharedLine::flush() {
    if (!port_->isOpen()) return;
    try {
        writeOut();
    } catch (const std::exception& e) {
        // A client's frame never opens a box: a line that is gone closes the port, and
        // that is reported on its own.
        qCWarning(lcShare) << "writing for a sharing program failed:" << e.what();
    }
}

void SharedLine::noteClientSlew() {
    const bool mayRun = queue_.clientSlewMayRun();
    if (mayRun == clientSlew_) return;
    clientSlew_ = mayRun;
    emit clientSlewChanged(mayRun);
}

void SharedLine::settle() {
    for (LineQueue::ClientReply& reply : queue_.takeClientReplies())
        server_->send(reply.client, reply.bytes);
    for (const LineQueue::Report& report : queue_.takeReports()) {
        const int id = report.owner;
        switch (report.kind) {
        case LineQueue::Report::Kind::Garbage:
            qCWarning(lcShare).noquote()
                << "client" << id << "let go: it sent" << describeBytes(report.bytes)
                << "where a frame of this hand control must start";
            // The queue has already forgotten it; its connection closes from the event
            // loop, outside the server's own read.
            QMetaObject::invokeMethod(
                this, [this, id] { server_->drop(id); }, Qt::QueuedConnection);
            break;
        case LineQueue::Report::Kind::Overflow:
            qCWarning(lcShare).noquote()
                << "client" << id << "let go: more than" << LineQueue::kMaxPendingFrames
                << "frames waiting for the line";
            QMetaObject::invokeMethod(
                this, [this, id] { server_->drop(id); }, Qt::QueuedConnection);
            break;
        case LineQueue::Report::Kind::Stuck:
            qCWarning(lcShare) << "the hand control did not echo after a lost answer: only stops "
                                  "are sent until it does";
            break;
        case LineQueue::Report::Kind::ReplyLost:
            // Alone on the line the program never waits for its answers.
            if (queue_.passThrough()) break;
            qCWarning(lcShare) << "no answer in time to a frame of"
                               << (id == LineQueue::kProgram ? "Caelidor" : "a sharing program");
            break;
        case LineQueue::Report::Kind::Partial:
            qCWarning(lcShare).noquote()
                << "client" << id
                << "left a frame unfinished for a second: dropped (" + hexText(report.bytes) + ')';
            break;
        case LineQueue::Report::Kind::Unanswerable:
            qCWarning(lcShare).noquote()
                << "client" << id << "asked" << ('"' + QString::fromLatin1(report.bytes) + '"')
                << "which hand control" << versionText(versionQuery_.version().value_or(Version{}))
                << "does not answer: not sent, no answer";
            break;
        case LineQueue::Report::Kind::Refused:
            qCWarning(lcShare).noquote() << "client" << id
                                         << "sent a frame with undocumented values: not sent (" +
                                                hexText(report.bytes) + ')';
            break;
        case LineQueue::Report::Kind::WatcherActs:
            qCWarning(lcShare).noquote()
                << "client" << id << "may only read: its frame"
                << (report.bytes.startsWith('P')
                        ? hexText(report.bytes)
                        : '"' + QString::fromLatin1(report.bytes.first(1)) + '"')
                << "acts on the mount: not sent, no answer";
            break;
        case LineQueue::Report::Kind::SilentSlew:
            qCWarning(lcShare).noquote()
                << "client" << id << "has sent nothing for" << LineQueue::kSilentSlewLimit / 1000
                << "s while its slew may be running: stopped for it";
            break;
        case LineQueue::Report::Kind::LeftSlewing:
            qCInfo(lcShare).noquote()
                << "client" << id << "left while its slew may be running: stopped for it";
            break;
        case LineQueue::Report::Kind::Declined:
            // One line per program and minute: a program retrying its GOTO would flood the log.
            if (const auto last = declinedLogged_.find(id);
                last != declinedLogged_.end() && now() - last->second < kDeclinedLogMs)
                break;
            declinedLogged_[id] = now();
            qCInfo(lcShare).noquote()
                << "client" << id << "frame" << hexText(report.bytes) << "declined ("
                    + QString::fromUtf8(report.why) + "): not sent, answered \"#\"";
            break;
        case LineQueue::Report::Kind::LeftGoing:
            qCInfo(lcShare).noquote() << "client" << id
                                      << "left while its GOTO may be running: it runs on to its target";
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
    noteClientSlew();
    std::optional<LineQueue::Millis> due = queue_.nextDeadline();
    if (const auto version = versionQuery_.deadline())
        due = std::min(due.value_or(*version), *version);
    if (portFull_) due = std::min(due.value_or(now() + kRetryMs), now() + kRetryMs);
    if (due)
        timer_.start(int(std::max<LineQueue::Millis>(0, *due - now())));
    else
        timer_.stop();
}

} // namespace caelidor
