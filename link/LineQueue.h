// The order of the one serial line when other programs (clients) share the hand control.
// The line cannot tell two answers apart and its answers carry no framing, so a client's
// frame goes out only when no answer is owed to anyone, and every answer is counted to
// its owner by the length the frame table gives. The program's own frames never wait
// behind more than the one client frame on the line: a stop must not queue behind
// strangers. No I/O and no clock: the driver passes the time in milliseconds to every
// call, arms one single-shot timer at nextDeadline() and calls tick() when it fires.
//
// After every call the driver drains the outputs:
//   takeLine()            bytes for the hand control, in order
//   takeProgramReplies()  bytes for the program's reply parser
//   takeClientReplies()   bytes for each client, in order per client
//   takeReports()         things worth a log line (garbage, floods, answers given up)
//
// With no client attached and none of a client's answer owed the queue is a
// pass-through: the program's frames go out at once and every received byte goes to the
// program, so the line carries exactly what it carried without the queue.
//
// Answers are counted, never split at a "#" (binary answers hold any byte); a counted
// answer whose last byte is not "#", or one given up after kReplyTimeout, puts the line
// out of step: what is still owed is forgotten and received bytes are dropped (handed to
// the program in a pass-through) until the line has been quiet for kResyncQuiet. The
// program's frames still go out meanwhile, their answers dropped with the rest.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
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

    struct ClientReply {
        int client;
        QByteArray bytes;
        friend bool operator==(const ClientReply&, const ClientReply&) = default;
    };

    struct Report {
        enum class Kind {
            Garbage,   // the client's first byte that starts no frame was dropped (once)
            Overflow,  // frames beyond kMaxPendingFrames dropped: once until its queue empties
            ReplyLost, // an answer did not come in time: owner is the frame's owner
        };
        Kind kind;
        int owner;
        friend bool operator==(const Report&, const Report&) = default;
    };

    // One whole frame of the program's, as it would have been written to the port.
    void own(QByteArrayView frame, Millis now);
    // Bytes read from a client; frames are cut by the frame table, partial ones wait.
    // Bytes of a client that is not attached are ignored.
    void fromClient(int client, QByteArrayView bytes, Millis now);
    // Bytes read from the hand control, every byte (NULs included) in order.
    void received(QByteArrayView bytes, Millis now);
    void tick(Millis now);

    void clientArrived(int client);
    // Forgets the client, its partial and queued frames; an answer of its still coming is
    // consumed and thrown away. True when a slew it started may still be running: the
    // caller then sends the program's stop through own().
    bool clientLeft(int client, Millis now);
    // The port is about to close: the program's frames held behind a client's answer go
    // out now (a stop must reach the mount while it still can), whatever is owed.
    void closing(Millis now);
    // The port closed: nothing is owed, queued or waiting to be written any more, and no
    // slew can be running. Attached clients stay attached.
    void lineClosed();

    // When tick() must be called next; nothing when no time-out or quiet wait is running.
    std::optional<Millis> nextDeadline() const;
    int attachedClients() const { return int(clients_.size()); }
    // Whole frames of this client waiting for the line: its reader pauses at the bound.
    int pendingFrames(int client) const;
    bool clientSlewMayRun() const;
    bool passThrough() const;

    QByteArray takeLine();
    QByteArray takeProgramReplies();
    std::vector<ClientReply> takeClientReplies();
    std::vector<Report> takeReports();

private:
    static constexpr int kNobody = -1; // a departed client's answer, consumed for nothing

    struct Client {
        QByteArray partial;
        int pending = 0;
        bool garbageReported = false;
        bool overflowing = false;
    };
    struct Pending {
        int client;
        QByteArray frame;
    };
    struct Owed {
        int owner;
        int remaining;
        Millis sentAt;
    };

    bool clientOnLine() const;
    void expire(Millis now);
    void giveUp(Millis at);
    void resync(Millis at);
    void pump(Millis now);
    void send(int owner, const QByteArray& frame, Millis now);
    void deliver(int owner, char c);
    void enqueue(int client, Client& state, const QByteArray& frame);
    void noteMotion(int owner, const QByteArray& frame);

    std::map<int, Client> clients_;
    std::deque<Pending> clientFrames_;     // arrival order across clients
    std::deque<QByteArray> programFrames_; // behind the client frame on the line
    std::deque<Owed> owed_;                // answers still coming, in the order asked
    bool resyncing_ = false;
    bool resyncDrops_ = false; // false: a pass-through's resync still hands bytes over
    Millis quietSince_ = 0;
    // Since when the first client frame has been waiting on the program's answers alone:
    // a lost answer among the program's back-to-back frames shifts every later count by
    // one, and the line would never look free again.
    std::optional<Millis> clientWaitSince_;
    // Per axis (azimuth 16, altitude 17), the client whose slew may be running on it.
    std::array<int, 2> slewOwner_{};

    QByteArray line_;
    QByteArray programReplies_;
    std::vector<ClientReply> clientReplies_;
    std::vector<Report> reports_;
};

} // namespace caelidor
