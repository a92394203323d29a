// The second part of the shared line's queue: which frame waiting for the line goes
// next. Pure: no I/O, no clock (nothing here depends on time).
//
// Rules:
// - Caelidor's own frames are held here in their order until the queue takes them all
//   (link/LineQueue takes them as soon as no client frame is on the line or owed an
//   answer, or only clients' stops are and none of Caelidor's answers can begin with "#":
//   they wait behind at most one frame).
// - Clients take turns, round robin: no client gets a second frame onto the line while
//   another client's frame waits. A frame given out of turn (a stop, or a frame ahead of
//   its client's stop) leaves the turns where they were.
// - A client's stop (its zero-rate slew or `T`) goes ahead of every other program's frame
//   not yet begun: a client with a stop waiting has the next turn, and a stop at the head
//   of its client's frames is released at once, without waiting for the line, as
//   Caelidor's stop is. It never overtakes its own client's earlier frames: a slew must
//   never follow its own stop, and a client reads its answers in the order it asked.
//   (The stop the queue sends for a client that left or fell silent never waits here:
//   link/LineQueue puts it on the line at once.)
// - A declined frame waits in its client's order, as any frame, and is answered when its
//   turn comes; a stop behind it does not wait for it (both answer "#").
// - A client has at most one stop of each kind (an axis's zero rate, `T`) waiting: a new
//   one replaces the one among the stops that end its frames (each answers "#", so the
//   client reads the same bytes), and answers for both.
// - At most kMaxPendingFrames frames wait per client; a frame beyond that is refused
//   (the caller lets the client go through the departure path, stopping its slews).
//
// Invariants (checked where CAELIDOR_CHECKS is defined): no client queue is longer than the bound; a
// client's count of waiting stops is the number of stops in its queue.
#pragma once

#include "link/LineTypes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace caelidor {

class LineScheduler {
public:
    static constexpr int kMaxPendingFrames = 32;

    struct Frame {
        int owner;
        QByteArray bytes;
        // The client's frames this one answers for: stops it replaced (see merge()).
        int answers = 1;
        // A declined frame: not for the line, this is its answer, given in its turn.
        QByteArray given = {};
    };

    void own(QByteArray frame) { program_.push_back(std::move(frame)); }
    // Caelidor's frames not yet released, oldest first; none is left here.
    std::vector<QByteArray> takeOwn();
    // Whether every one of Caelidor's held frames passes.
    template <typename Test>
    bool allOwn(Test test) const {
        for (const QByteArray& frame : program_)
            if (!test(frame)) return false;
        return true;
    }
    // False, with nothing taken, when the client already has kMaxPendingFrames waiting.
    bool client(int id, QByteArray frame, bool stop, int answers = 1);
    // A declined frame, answered by given in its client's order.
    bool declined(int id, QByteArray frame, QByteArray given);
    // A stop that replaces a waiting stop of the same kind among the stops that end the
    // client's frames here: that one goes, its answers counted on this one. False, with
    // nothing changed, when none waits. The count of frames it answers for, or 0.
    int merge(int id, const QByteArray& frame, int kind);
    // Declined frames at the head of the frames of clients for which idle() holds.
    std::vector<Frame> takeDeclined(const std::function<bool(int client)>& idle);
    // Stops at the head of their clients' frames: they go now, whatever the line holds.
    std::vector<Frame> takeStops();
    // The next client frame by turns, or nothing when none waits.
    std::optional<Frame> nextClientFrame();
    void forget(int client);
    void clear();

    int pending(int client) const;
    bool clientWaiting() const;
    bool holds(QByteArrayView frame) const;

private:
    struct Queue {
        std::deque<Frame> frames;
        std::deque<bool> isStop;
        int stops = 0;
    };
    Frame pop(Queue& queue);
    void check() const;

    std::deque<QByteArray> program_;
    std::map<int, Queue> clients_;
    int lastTurn_ = 0; // the client whose turn came last
};

} // namespace caelidor
