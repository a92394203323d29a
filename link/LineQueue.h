// The order of the one serial line when other programs (clients) share the hand control,
// put together from three pure parts whose headers state their rules:
//   link/FrameValidator  cuts each client's bytes into frames, lets through only whole
//                        documented frames its version answers (a watcher's: reads only);
//   link/LineScheduler   which waiting frame goes next: Caelidor's behind at most one
//                        client frame, clients by turns, every stop first;
//   link/AnswerLedger    the answers owed and their owners, give-ups, and the echo that
//                        puts the line back in step after one.
// This class adds the line itself (what the port has taken of which frame) and the
// record of what may still run for whom, read from the frame table's effects: a slew
// (or a motor's own GOTO) runs from its first byte on the line until a zero rate on that
// axis, a `T`, or a GOTO ends it; `M` ends only a GOTO. What is not known to have stopped
// may still run. No I/O and no clock: the driver passes the time in milliseconds to every
// call, arms one single-shot timer at nextDeadline() and calls tick() when it fires.
//
// After every call the driver drains the outputs:
//   unwritten()/wrote()   bytes for the hand control, in order; an answer's clock starts
//                         when the port has taken the last byte of its frame
//   takeProgramReplies()  bytes for the program's reply parser
//   takeClientReplies()   bytes for each client, in order per client
//   takeReports()         things worth a log line; a Garbage or Overflow report means the
//                         client has been let go here and its connection is to be closed
//
// With no client attached, none of a client's answer owed, and none perhaps still
// coming after a give-up (then the echo puts the line in step first), the queue is a
// pass-through: the program's frames go out at once and every received byte goes to the
// program, so the line carries exactly what it carried without the queue.
//
// Shared, no program (Caelidor included) ever receives a byte that the hand control sent
// before that program's frame left or after its answer ended.
#pragma once

#include "link/AnswerLedger.h"
#include "link/FrameTable.h"
#include "link/FrameValidator.h"
#include "link/LineScheduler.h"
#include "link/LineTypes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace caelidor {

class LineQueue {
public:
    using Millis = line::Millis;
    using ClientReply = line::ClientReply;
    using Report = line::Report;

    static constexpr int kProgram = line::kProgram;
    static constexpr Millis kReplyTimeout = AnswerLedger::kReplyTimeout;
    static constexpr int kMaxPendingFrames = LineScheduler::kMaxPendingFrames;
    static constexpr Millis kPartialFrameLimit = FrameValidator::kPartialFrameLimit;
    // A client whose slew may be running and that has sent nothing for this long gets
    // its stop sent for it. A driver polls the position every second or so while it
    // moves the mount; ten seconds of silence is a program that hung or lost its way
    // here, and at the fastest rate (4°/s) the mount has turned 40° by then.
    static constexpr Millis kSilentSlewLimit = 10000;

    // A client's stops of one kind merged into one waiting stop answer at most this many
    // of its frames ("#" each); past it the client is let go (Overflow).
    static constexpr int kMaxStopAnswers = 65536;

    // The line's speed in bytes a second (960 at 9600 baud, 8N1); 0, the default: the port
    // is the line, bytes leave as it takes them. With a speed and a client attached, the
    // port is handed at most one frame plus one stop beyond what has left the line,
    // reckoned from each write; an answer's clock starts when its frame's last byte has
    // left. Alone, Caelidor's frames go as they come.
    void setLineRate(int bytesPerSecond) { rate_ = bytesPerSecond; }
    // The hand control's version once it has said it; nothing while it is not known,
    // and then no frame is held back for its version.
    void setVersion(std::optional<Version> version) { validator_.setVersion(version); }
    // Consulted for each client frame that would move the mount or end a motion (a slew,
    // a GOTO, a motor's move, a zero rate, `T`, `M`), once it has passed the validator. A
    // declined frame is not sent: it is answered as the hand control answers it ("#"), in
    // its client's order (behind the answers of its earlier frames), and reported
    // (Declined). A gate declines a stop only while the axes are another's to drive.
    using Gate = std::function<line::Verdict(int client, const QByteArray& frame)>;
    void setClientGate(Gate gate) { gate_ = std::move(gate); }
    // One whole frame of the program's, as it would have been written to the port.
    void own(QByteArrayView frame, Millis now);
    // The program's stop: ahead of every frame not yet on the line, the program's own
    // held frames with it in their order, whatever answer is owed or the line's step.
    void stop(QByteArrayView frame, Millis now);
    // Bytes read from a client; frames are cut by the frame table, partial ones wait.
    // Bytes of a client that is not attached are ignored.
    void fromClient(int client, QByteArrayView bytes, Millis now);
    // Bytes read from the hand control, every byte (NULs included) in order.
    void received(QByteArrayView bytes, Millis now);
    void tick(Millis now);

    // A watcher may only read (link/FrameValidator).
    void clientArrived(int client, bool watcher = false);
    // Forgets the client: its partial and queued frames go, an answer of its still
    // coming is consumed and thrown away, and a slew it may have left running gets the
    // stop that client would have sent, ahead of everything else.
    void clientLeft(int client, Millis now);
    // The port is about to close: the program's frames held behind a client's answer and
    // the stops of every client's slew go out now, whatever is owed.
    void closing(Millis now);
    // The port closed: nothing is owed, queued or waiting to be written any more, and no
    // slew can be running. Attached clients stay attached.
    void lineClosed();

    // Bytes for the line that the port has not taken yet.
    QByteArray unwritten() const;
    // What of unwritten() may be handed to the port now (all of it without a speed).
    QByteArray writable(Millis now);
    bool hasUnwritten() const { return !out_.empty(); }
    // The port took count bytes from the front of unwritten().
    void wrote(qsizetype count, Millis now);
    // The port failed or timed out on a write of unwritten(): any of it may have reached
    // the hand control. Slews in it may run; stops in it are not known to have left, so
    // the slews they were to end still may run and get another stop when due. The line
    // is out of step. Nothing of it is written again.
    void wroteUnknown(Millis now);
    // Every unwritten byte, taken by the port at the time of the last call.
    QByteArray takeLine();
    // Whose frame each byte of unwritten() is (a client, kProgram, line::kNobody: a stop
    // sent for a client or the rest of a departed client's frame, line::kEcho), for a
    // model of the hand control that answers each frame as its owner's.
    std::vector<int> unwrittenOwners() const;

    // When tick() must be called next (a time-out, or the line free for a waiting frame);
    // nothing when nothing waits on time.
    std::optional<Millis> nextDeadline() const;
    int attachedClients() const { return int(clients_.size()); }
    // Whole frames of this client waiting for the line: its reader pauses at the bound.
    int pendingFrames(int client) const { return scheduler_.pending(client); }
    // A slew started by a client may be running (its stop not yet written).
    bool clientSlewMayRun() const;
    // The same, or a client's slew was stopped by a frame the hand control has not yet
    // answered: a line lost now may have dropped that stop, so it is not known to have
    // stopped.
    bool clientSlewMayRunUnconfirmed() const { return clientSlewMayRun() || clientStopUnanswered_; }
    // This frame of the program's waits behind a client's frame already: a poll need not
    // ask again. A frame the port has not taken does not count: that is a stuck line.
    bool holds(QByteArrayView frame) const { return scheduler_.holds(frame); }
    bool passThrough() const;
    // The echo after a give-up did not come back: only stops are written.
    bool stuck() const { return ledger_.stuck(); }

    QByteArray takeProgramReplies();
    std::vector<ClientReply> takeClientReplies();
    std::vector<Report> takeReports();

private:
    struct Client {
        Millis lastHeard = 0;
    };
    // A frame taken for the line; the front one may be partly written.
    struct Segment {
        line::Owner owner;
        QByteArray frame;
        qsizetype written = 0;
        bool urgent = false; // a stop: ahead of every frame not begun
        int answers = 1;     // the client's frames it answers for (merged stops)
    };
    // A frame handed whole to the port whose last byte has not left the line yet.
    struct InFlight {
        Millis leavesAt;
        bool urgent;
    };
    // Per axis (0 azimuth, 1 altitude): the client whose motion may be running on it, and
    // what started it (its kind decides the stop).
    struct AxisMotion {
        line::Owner owner = kProgram;
        FrameEffect started{MountEffect::Reads};
        bool stopQueued = false;
    };

    bool clientBusy() const;
    bool onlyStopsAhead() const;
    std::optional<Millis> dueDeadline() const;
    std::optional<Millis> lineDeadline() const;
    void leave(Millis now);
    bool mayHand(const Segment& segment, int& frames, int& stops) const;
    bool takeReleasedStop(int client, int kind, int& answers);
    bool acceptClientFrame(int client, const QByteArray& frame);
    void expire(Millis now);
    std::optional<Millis> silentSlewDeadline() const;
    void pump(Millis now);
    void putAhead(std::vector<Segment> segments);
    std::vector<Segment> programNotBegun();
    void putEcho(QByteArray frame);
    void started(const Segment& segment);
    void written(const Segment& segment, Millis now);
    void noteMotion(line::Owner owner, const QByteArray& frame);
    std::vector<Segment> clientStops(int client);
    void letGo(int client);
    void settle(AnswerLedger::Out& out);
    void check() const;

    Gate gate_;
    FrameValidator validator_;
    LineScheduler scheduler_;
    AnswerLedger ledger_;
    std::map<int, Client> clients_;
    std::deque<Segment> out_; // for the port, in line order
    Millis lastNow_ = 0;
    int rate_ = 0;
    std::int64_t lineFreeAtUs_ = 0; // when the last byte handed to the port leaves
    std::deque<InFlight> inFlight_;
    std::array<AxisMotion, 2> motion_{};
    // A client's slew was ended by a frame whose answer has not come yet.
    bool clientStopUnanswered_ = false;
    line::Owner gotoOwner_ = kProgram; // the client whose GOTO was the last one written

    QByteArray programReplies_;
    std::vector<ClientReply> clientReplies_;
    std::vector<Report> reports_;
};

} // namespace caelidor
