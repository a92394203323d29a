#include "mount/Mount.h"

#include "link/SharedLine.h"
#include "platform/Endings.h"
#include "platform/SerialPort.h"

#include <QMetaObject>
#include <QtGlobal>

#include <cerrno>

namespace caelidor {

namespace {

// Two bytes take 2 ms at 9600 baud; a line that cannot take them in this time is stuck.
constexpr int kStopDrainMs = 200;

} // namespace

Mount::Mount(QObject* parent)
    : QObject(parent), port_(new SerialPort(this)), line_(new SharedLine(port_, this)),
      pollTimer_(this) {
    port_->setObjectName(QStringLiteral("port"));
    port_->setPortNumber(1);
    line_->setObjectName(QStringLiteral("line"));
    pollTimer_.setObjectName(QStringLiteral("pollTimer"));
    pollTimer_.setInterval(kPollIntervalMs);
    // A coarse timer may fire up to 5 % late and drift: the poll keeps its grid.
    pollTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        try {
            poll();
        } catch (const std::exception& e) {
            // A box opened inside this slot would hold the timer until it closed: a timer
            // never fires again while its own slot runs. From the event loop, the poll goes
            // on under the box and resumes as soon as the line answers.
            QMetaObject::invokeMethod(
                this, [this, message = QString::fromUtf8(e.what())] { emit failure(message); },
                Qt::QueuedConnection);
        }
    });
    pollTimer_.start();
    connect(port_, &SerialPort::received, this, [this](int waiting) {
        try {
            onReceived(waiting);
        } catch (const std::exception& e) {
            emit failure(QString::fromUtf8(e.what()));
        }
    });
    connect(port_, &SerialPort::lineLost, this, &Mount::onLineLost);
    connect(port_, &SerialPort::errorOccurred, this, &Mount::failure);
    connect(line_, &SharedLine::clientsChanged, this, &Mount::clientsChanged);
    connect(line_, &SharedLine::versionChanged, this, &Mount::versionChanged);
    connect(line_, &SharedLine::shareError, this, &Mount::shareError);
    connect(line_, &SharedLine::clientSlewChanged, this,
            [](bool mayRun) { LastStop::setClientSlew(mayRun); });
    // A sharing program's tracking mode is the hand control's now: our stops return to it
    // rather than undo it.
    connect(line_, &SharedLine::clientTrackingMode, this, [this](std::uint8_t mode) {
        setStopMode(mode);
        emit trackingModeChanged(mode);
    });
}

Mount::~Mount() {
    // The port closes with its parent: what it reports then has nobody to reach.
    port_->disconnect(this);
    line_->disconnect(this);
}

void Mount::selectPort(int number) {
    port_->setPortNumber(number);
}

void Mount::connectPort() {
    port_->open();
    pollStalled_ = false;
    pollRefused_.invalidate();
    recentStop_.invalidate();
}

void Mount::payOwedStop() {
    if (!stopOwed_) return;
    sendStop();
    stopOwed_ = false;
}

// Nothing can reach the mount once the port is closed.
void Mount::stopBeforeClose() {
    bool owed = slewMayRun_;
    if (port_->isOpen()) {
        // A sharing program's slew counts too: closing the port ends its connection.
        const bool stopping = slewMayRun_ || line_->clientSlewMayRun();
        try {
            if (slewMayRun_) sendStop();
            // Sharing programs' slews get the stops they would send themselves, and a
            // frame of ours held behind a sharing program's cannot wait for its answer.
            line_->closing();
            owed = false;
        } catch (const std::exception& e) {
            qWarning("caelidor: stop before closing the port failed: %s", e.what());
        }
        // Closing abandons what is still queued: whatever was written last, a stop handed
        // over just before among it, leaves first. A stop still waiting then is not known
        // to have left, and the next connection sends one.
        if (!port_->drain(kStopDrainMs)) {
            qWarning("caelidor: the line did not drain before closing");
            owed = owed || stopping || (recentStop_.isValid() && recentStop_.elapsed() < 1000);
        }
    }
    stopOwed_ = stopOwed_ || owed;
    letGo();
}

void Mount::closePort() {
    port_->close();
}

bool Mount::connected() const {
    return port_->isOpen();
}

bool Mount::share(const std::vector<ShareAddress>& addresses, QString* error) {
    return line_->share(addresses, error);
}

bool Mount::shared() const {
    return line_->shared();
}

int Mount::clients() const {
    return line_->clients();
}

std::optional<Version> Mount::version() const {
    return line_->version();
}

// Manual slews and tracking modes came with version 1.6: an older hand control reads
// their frames and ignores them.
bool Mount::lacksMotion() const {
    const auto known = version();
    return known && *known < frameKind('T')->since;
}

void Mount::slew(Axis axis, Direction direction, std::uint16_t rate) {
    if (lacksMotion()) return;
    // A frame cut short by a failing line may still have started the mount.
    slewMayRun_ = slewMayRun_ || port_->isOpen();
    // Armed before the frame leaves: a process that dies after it still stops the mount.
    LastStop::setWanted(slewMayRun_);
    line_->write(slewFrame(axis, direction, rate));
}

void Mount::setTrackingMode(std::uint8_t mode) {
    stopMode_ = mode;
    sendStop();
}

void Mount::setStopMode(std::uint8_t mode) {
    stopMode_ = mode;
    LastStop::setStop(trackModeFrame(mode));
}

void Mount::sendStop() {
    // Nothing of ours can be moving on a hand control that ignores slews.
    if (lacksMotion()) return;
    const QByteArray frame = trackModeFrame(stopMode_);
    // What a dying process sends if a slew, ours or a sharing program's, may be running.
    LastStop::setStop(frame);
    // Disarmed only once the line has taken the stop: writeStop returns then, or throws.
    line_->writeStop(frame);
    recentStop_.start();
    slewMayRun_ = false; // this frame ends every manual slew
    LastStop::setWanted(false);
}

void Mount::goTo(GotoKind kind, std::uint16_t axis1, std::uint16_t axis2) {
    line_->write(gotoFrame(kind, axis1, axis2));
}

void Mount::pausePoll(bool paused) {
    if (paused)
        pollTimer_.stop();
    else if (!pollTimer_.isActive())
        pollTimer_.start();
}

// The poll asks only while connected and never waits: a line that takes nothing now skips
// this tick, and every tick tries again, so polling resumes by itself once the line moves.
// A line that has taken nothing for as long as a waiting write would have waited is shown
// once, with the same message.
void Mount::poll() {
    const QByteArray frame = positionRequestFrame(positionKind_);
    if (port_->isOpen()) {
        if (line_->writeAvailable(frame) > 0) {
            pollRefused_.invalidate();
            pollStalled_ = false;
        } else {
            if (!pollRefused_.isValid()) pollRefused_.start();
            if (!pollStalled_ &&
                pollRefused_.elapsed() >= SerialPort::writeTimeoutMs(int(frame.size()))) {
                pollStalled_ = true;
                throw PortIoError("Operation failed: ", ETIMEDOUT);
            }
        }
    }
    emit positionRequested();
}

void Mount::onReceived(int waiting) {
    QByteArray text;
    port_->read(text, waiting);
    // Answers to programs sharing the line go to them, never to the readout.
    text = line_->received(text);
    emit repliesArrived();
    // Every reply is decoded, but a burst is drawn once, with its last reply: that is all
    // a user could see of it, and drawing each one would hold the event loop.
    std::optional<PositionReply> last;
    replies_.feed(text, [&last](const PositionReply& reply) { last = reply; });
    if (last) emit positionChanged(last->axis1, last->axis2);
}

// The port hung up or failed while reading and has closed itself.
void Mount::onLineLost() {
    letGo();
    emit lineLost();
}

void Mount::letGo() {
    stopOwed_ = stopOwed_ || slewMayRun_ || line_->takeLostClientSlew();
    slewMayRun_ = false;
    LastStop::setWanted(false);
}

} // namespace caelidor
