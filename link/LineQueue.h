// The order of the one serial line when other programs (clients) share the hand control.
// The line cannot tell two answers apart and its answers carry no framing, so a client's
// frame goes out only when no answer is owed to anyone, and every answer is counted to
// its owner by the length the frame table gives. The program's own frames never wait
// behind more than the one client frame on the line, and its stop waits behind nothing:
// it goes ahead of every frame not yet on the line. No I/O and no clock: the driver
// passes the time in milliseconds to every call, arms one single-shot timer at
// nextDeadline() and calls tick() when it fires.
//
// After every call the driver drains the outputs:
//   unwritten()/wrote()   bytes for the hand control, in order; an answer's clock starts
//                         when the port has taken the last byte of its frame
//   takeProgramReplies()  bytes for the program's reply parser
//   takeClientReplies()   bytes for each client, in order per client
//   takeReports()         things worth a log line; a Garbage report means the client
//                         has been let go here and its connection is to be closed
//
// With no client attached and none of a client's answer owed the queue is a
// pass-through: the program's frames go out at once and every received byte goes to the
// program, so the line carries exactly what it carried without the queue.
//
// Answers are counted, never split at a "#" (binary answers hold any byte). A client
// gets its answer whole, once its last counted byte is the "#" that ends every answer, so
// bytes that are not its answer never reach it. A counted answer whose last byte is not
// "#", or one given up after kReplyTimeout, puts the line out of step: what is still owed is forgotten and received bytes are dropped (handed to
// the program in a pass-through) until the line has been quiet for kResyncQuiet. The
// program's frames still go out meanwhile, their answers dropped with the rest.
//
// Only whole frames with documented values reach the line, and only those the hand
// control's version answers (once the version is known): a frame it would ignore would
// hold the line until its answer is given up.
// A watcher (a client of a read-only address) gets only the frames that read through
// (link/FrameTable's onlyReads); one that moves, syncs, sets or parks the mount is not
// sent and gets no answer.
#pragma once

#include "link/FrameTable.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace caelidor {

class LineQueue {
public:
    using Millis = std::int64_t;

    static constexpr int kProgram = 0; // clients are numbered from 1
    // Drivers of this hand control give an answer up after 3.5 s.
    static constexpr Millis kReplyTimeout = 3500;
    // After an answer was given up, the line is in step again once it has been quiet
    // this long: a late answer is never taken for the next one's.
    static constexpr Millis kResyncQuiet = 100;
    static constexpr int kMaxPendingFrames = 32;
    // Every program writes a frame (18 bytes at most) in one go. A frame begun and not
    // finished within a second belongs to a program that stopped halfway; kept, its rest
    // would be made of whatever that program sends next, a minute later.
    static constexpr Millis kPartialFrameLimit = 1000;
    // A client whose slew may be running and that has sent nothing for this long gets
    // its stop sent for it. A driver polls the position every second or so while it
    // moves the mount; ten seconds of silence is a program that hung or lost its way
    // here, and at the fastest rate (4°/s) the mount has turned 40° by then.
    static constexpr Millis kSilentSlewLimit = 10000;

    struct ClientReply {
        int client;
        QByteArray bytes;
        friend bool operator==(const ClientReply&, const ClientReply&) = default;
    };

    struct Report {
        enum class Kind {
            Garbage,   // a byte that starts no frame: the client is let go (bytes: from it on)
            Overflow,  // frames beyond kMaxPendingFrames dropped: once until its queue empties
            ReplyLost, // an answer did not come in time: owner is the frame's owner
            Partial,   // a frame begun and not finished in time was dropped (bytes: it)
            // A frame this hand control's version does not answer: not sent, no answer.
            // Once per client and command (bytes: the command).
            Unanswerable,
            // A frame whose fields hold values no document lists: not sent, no answer.
            // Once per client and command (bytes: the frame).
            Refused,
            // A watcher's frame that acts on the mount: not sent, no answer. Once per
            // client and command, a pass-through's per device and message (bytes: the
            // frame).
            WatcherActs,
            SilentSlew, // the client fell silent while its slew may run: its stop was sent
            LeftSlewing, // the client left while its slew may run: its stop was sent
        };
        Kind kind;
        int owner;
        QByteArray bytes = {};
        friend bool operator==(const Report&, const Report&) = default;
    };

    // The hand control's version once it has said it; nothing while it is not known,
    // and then no frame is held back for its version.
    void setVersion(std::optional<Version> version) { version_ = version; }
    // One whole frame of the program's, as it would have been written to the port.
    void own(QByteArrayView frame, Millis now);
    // The program's stop: ahead of every frame not yet on the line, the program's own
    // held frames with it in their order, whatever answer is owed. Its answer is counted
    // after the answers owed for what is already on the line.
    void stop(QByteArrayView frame, Millis now);
    // Bytes read from a client; frames are cut by the frame table, partial ones wait.
    // Bytes of a client that is not attached are ignored.
    void fromClient(int client, QByteArrayView bytes, Millis now);
    // Bytes read from the hand control, every byte (NULs included) in order.
    void received(QByteArrayView bytes, Millis now);
    void tick(Millis now);

    // A watcher may only read (see above).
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
    bool hasUnwritten() const { return !out_.empty(); }
    // The port took count bytes from the front of unwritten().
    void wrote(qsizetype count, Millis now);
    // Every unwritten byte, taken by the port at the time of the last call.
    QByteArray takeLine();

    // When tick() must be called next; nothing when no time-out or quiet wait is running.
    std::optional<Millis> nextDeadline() const;
    int attachedClients() const { return int(clients_.size()); }
    // Whole frames of this client waiting for the line: its reader pauses at the bound.
    int pendingFrames(int client) const;
    // A slew started by a client may be running (its stop not yet written).
    bool clientSlewMayRun() const;
    // This frame of the program's waits behind a client's frame already: a poll need not
    // ask again. A frame the port has not taken does not count: that is a stuck line.
    bool holds(QByteArrayView frame) const;
    bool passThrough() const;

    QByteArray takeProgramReplies();
    std::vector<ClientReply> takeClientReplies();
    std::vector<Report> takeReports();

private:
    static constexpr int kNobody = -1; // a departed client's answer, consumed for nothing

    struct Client {
        QByteArray partial;
        Millis partialSince = 0;
        Millis lastHeard = 0;
        int pending = 0;
        bool overflowing = false;
        std::set<char> unanswerable; // commands already reported
        std::set<char> refused;
        bool watcher = false;
        std::set<QByteArray> acts; // a watcher's acting frames already reported
    };
    struct Pending {
        int client;
        QByteArray frame;
    };
    // A frame taken for the line; the front one may be partly written.
    struct Segment {
        int owner;
        QByteArray frame;
        qsizetype written = 0;
        bool urgent = false; // a stop: ahead of every frame not begun
    };
    struct Owed {
        int owner;
        int remaining;
        Millis sentAt;
        QByteArray got = {}; // a client's answer is handed over whole, once it ends in "#"
    };
    // Per axis (azimuth 16, altitude 17): the client whose slew may be running on it,
    // and the frame that started it (its kind decides the stop).
    struct AxisSlew {
        int owner = kProgram;
        QByteArray frame;
        bool stopQueued = false;
    };

    bool clientBusy() const;
    void expire(Millis now);
    std::optional<Millis> silentSlewDeadline() const;
    std::optional<Millis> partialDeadline() const;
    void giveUp(Millis at);
    void resync(Millis at);
    void pump(Millis now);
    void putAhead(std::vector<Segment> segments);
    void written(const Segment& segment, Millis now);
    void started(const Segment& segment);
    void deliver(const Owed& answer);
    void take(int client, Client& state, const QByteArray& frame);
    void enqueue(int client, Client& state, const QByteArray& frame);
    void noteMotion(int owner, const QByteArray& frame);
    std::vector<Segment> clientStops(int client);
    void letGo(int client, Millis now);

    std::optional<Version> version_;
    std::map<int, Client> clients_;
    std::deque<Pending> clientFrames_;     // arrival order across clients
    std::deque<QByteArray> programFrames_; // behind the client frame on the line
    std::deque<Segment> out_;              // for the port, in line order
    std::deque<Owed> owed_;                // answers still coming, in the order asked
    bool resyncing_ = false;
    bool resyncDrops_ = false; // false: a pass-through's resync still hands bytes over
    Millis quietSince_ = 0;
    Millis lastNow_ = 0;
    // Since when the first client frame has been waiting on the program's answers alone:
    // a lost answer among the program's back-to-back frames shifts every later count by
    // one, and the line would never look free again.
    std::optional<Millis> clientWaitSince_;
    std::array<AxisSlew, 2> slews_{};

    QByteArray programReplies_;
    std::vector<ClientReply> clientReplies_;
    std::vector<Report> reports_;
};

} // namespace caelidor
