// The one line to the hand control, shared with other programs when a share is set: the
// program's frames and every client's go through one ordered queue (link/LineQueue), the
// answers go back to whoever asked. Without a share the port is written and read as
// before; with one and no client attached, the queue passes the program's bytes through.
// Once the port opens the hand control is asked its version (link/HandControlVersion).
#pragma once

#include "link/HandControlVersion.h"
#include "link/LineQueue.h"
#include "link/ShareAddress.h"
#include "link/WrittenFrames.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace caelidor {

class SerialPort;
class ShareServer;

class SharedLine : public QObject {
    Q_OBJECT
public:
    // Milliseconds from any fixed start: the queue's time. Tests pass their own.
    using Clock = std::function<LineQueue::Millis()>;

    explicit SharedLine(SerialPort* port, QObject* parent = nullptr);
    SharedLine(SerialPort* port, Clock clock, QObject* parent = nullptr);
    ~SharedLine() override;

    // Listens on the addresses (serving only while the port is open). False, with why in
    // *error, when one cannot be used; then nothing listens.
    bool share(const std::vector<ShareAddress>& addresses, QString* error);
    bool shared() const { return shared_; }
    int clients() const;

    // The line's speed in bytes a second: 960 (9600 baud, 8N1). Tests set their own, with
    // their clock: what has left the line is reckoned from each write at this speed.
    void setLineRate(int bytesPerSecond) { queue_.setLineRate(bytesPerSecond); }

    // Consulted for each sharing program's frame that would move the mount (a slew, a
    // GOTO, a motor's move; never a stop): a declined one is not sent, is answered "#" in
    // that program's order and logged with the gate's reason. Empty: every frame passes.
    void setClientGate(LineQueue::Gate gate) { queue_.setClientGate(std::move(gate)); }
    // One of the program's frames, handed over as SerialPort::write does (never waiting, the
    // same errors). Behind a client's frame on the line it goes out right after that answer.
    void write(const QByteArray& frame);
    // The program's stop: on the line now, ahead of any client's frame, whatever answer
    // is owed, behind at most the frame and the stop on their way. Throws as
    // SerialPort::write.
    void writeStop(const QByteArray& frame);
    // The poll: never waits. The count taken (a frame the queue holds counts as taken),
    // 0 when the line cannot take it now.
    int writeAvailable(const QByteArray& frame);
    // The port is about to close: the program's frames still held behind a sharing
    // program's frame, and the stops of sharing programs' slews, go out now.
    void closing();
    // A sharing program's slew may be running.
    bool clientSlewMayRun() const { return queue_.clientSlewMayRun(); }
    // The port closed while a sharing program's slew may have been running (asked once).
    bool takeLostClientSlew() { return std::exchange(lostClientSlew_, false); }
    // Bytes read from the port: the part that answers the program, without NULs.
    QByteArray received(const QByteArray& bytes);
    // The hand control's version, once it has said it on this connection.
    std::optional<Version> version() const { return versionQuery_.version(); }

signals:
    void clientsChanged(int count);
    // The hand control has said its version on this connection.
    void versionChanged();
    // A sharing program's slew may be running, or no longer (its stop has been written).
    void clientSlewChanged(bool mayRun);
    // A sharing program's tracking-mode frame has gone whole to the hand control.
    void clientTrackingMode(std::uint8_t mode);
    // An address could not be served once the port opened (a pty link another program made
    // meanwhile): the one-line reason, already on standard error. From the event loop or
    // from inside the port's opening: a box must wait for the event loop.
    void shareError(const QString& message);

private:
    LineQueue::Millis now() const { return clock_(); }
    void portOpened();
    void portClosed();
    void fromClient(int id, const QByteArray& bytes);
    void clientLeft(int id);
    // Hands the port what the queue lets go now, never waiting; throws what the port throws.
    void writeOut();
    // The same for a client's frame or a timer: a failure is logged.
    void flush();
    // The port took less than it was offered: tried again soon.
    bool portFull_ = false;
    // Client answers to their owners, reports to the log, readers resumed, timer armed.
    void settle();
    void onTimer();
    void noteClientSlew();
    // The port took count bytes of the queue's.
    void wrote(qsizetype count);

    SerialPort* port_;
    std::unique_ptr<ShareServer> server_;
    LineQueue queue_;
    VersionQuery versionQuery_;
    WrittenFrames written_;
    Clock clock_;
    QTimer timer_;
    std::set<int> paused_;
    // When each program's last declined frame was logged.
    static constexpr LineQueue::Millis kDeclinedLogMs = 60000;
    std::map<int, LineQueue::Millis> declinedLogged_;
    bool shared_ = false;
    bool lostClientSlew_ = false;
    bool clientSlew_ = false; // as last reported
};

} // namespace caelidor
