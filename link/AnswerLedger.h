// The third part of the shared line's queue: the answers owed, in the order asked, and
// whether the line is in step. Pure: no I/O, the time passed in.
//
// The hand control's answers carry neither address nor checksum: they are counted, by
// the length the frame table gives, and a client's answer is handed over whole once its
// last counted byte is the "#" that ends every answer. An answer that does not come
// within kReplyTimeout (given up), one whose last byte is not "#", or bytes nobody asked
// for put the line out of step: every byte after that may belong to an answer that
// nobody is owed any more. Then, before anything but a stop is written, the line is
// resynchronised by an echo: `K` and a fresh byte. Every byte before its answer (that
// byte, then "#") is thrown away, and what was written before it is owed nothing. No echo
// within kReplyTimeout: the line is stuck (reported once) and another echo is tried.
//
// Why the echo's answer is no late `K`'s: a byte is fresh while no `K` answer that may
// still come carries it. The hand control answers in order, a whole answer or none, so
// a `K` is done with once its own answer was counted in step, or once an echo written
// after it has come back (everything before that echo is answered or never will be). It
// answers a frame within kReplyTimeout of reading it or never, and the line carries at
// most a frame and a stop beyond what it has read: nothing answers a frame written
// kFreshAfter ago either. Clients' answered `K`s thus take no byte from the resync; of the
// fresh bytes, the one a `K` carried longest ago goes first, and bytes a whole short answer
// can be (a motor's "slew done?" 0x00 or 0xFF, 0 to 3, "0", "1") last. With one echo per time-out
// the oldest byte is fresh again before the last is spent: the echo never runs out. Not
// closed by this: a late answer of another frame that ends in the echo's byte then "#" (a
// motor's position is three arbitrary bytes).
//
// One answer owed at a time, stops excepted (link/LineQueue): while shared, besides one
// frame's answer only stops' ("#") are owed. Were a frame X never answered, the next answer
// to come, Y's, would be counted as X's. Written in step, Y is certain when X is its own
// owner's (it reads the same bytes either way) or when the first byte tells them apart:
// - X answers "#" alone (a stop) and Y's answer cannot begin with "#" (a position, "0" or
//   "1", a tracking mode, a `K` of a byte that is no "#"): Y's first byte where X's "#"
//   should be puts the line out of step;
// - X's answer cannot begin with "#" and Y's is "#" alone: a "#" where X's would begin
//   shows X went unanswered and, answers coming in order, never will be: X is given up at
//   once (ReplyLost), the "#" is Y's.
// So Caelidor's poll goes behind a client's stops owed, and stops go behind it. What is
// left in doubt: a frame written while another's answer that may begin with "#" is owed
// (a stop, a GOTO's "#", a pass-through's arbitrary bytes) behind which Y may begin with
// "#" too: a stop behind another's stop, or behind an answer of one byte. The hand control
// answers in the order it reads, a whole answer or none, so the answers in doubt are held,
// nobody gets any of them, until either every one has come whole (the bytes are exactly
// their answers end to end: nothing was ignored), or the bytes show that one was not
// answered (a "#" missing where an answer ends), or the first one's answer is given up. In
// the last two cases the echo follows, and the bytes before its answer are the answers of
// the frames that were answered, in their order: when only one way of owning them gives
// each program whole answers, they go to their owners; when two ways would give programs
// different bytes, nobody gets any. A frame the hand control ignored is given up
// (ReplyLost). (Counting a stop's answer as certain is not sound: a hand control silent for
// a moment ignores stops too, and a "#" would then answer another program's stop.)
//
// Alone on the line (a pass-through) Caelidor gets every byte as it comes, in step or
// not: the line then carries exactly what it carried without a share.
//
// Invariant (checked where CAELIDOR_CHECKS is defined): every owed answer has bytes still to come; while
// an echo is on its way, only frames written after it are owed, or, when the answers owed
// are in doubt, those in doubt before them; in step, nobody but those owed may still be
// answered, and no answer owed is in doubt. Hence no program ever receives a byte that
// the hand control sent before that program's frame left or after its answer ended.
#pragma once

#include "link/LineTypes.h"

#include <QByteArrayView>

#include <array>
#include <limits>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

namespace caelidor {

class AnswerLedger {
public:
    using Millis = line::Millis;
    // Drivers of this hand control give an answer up after 3.5 s.
    static constexpr Millis kReplyTimeout = 3500;

    struct Out {
        QByteArray program;                     // bytes for Caelidor's reply parser
        std::vector<line::ClientReply> clients; // whole answers, in order
        std::vector<line::Report> reports;
    };

    // A whole frame left the port at now: its answer's clock starts. The echo's owner is
    // line::kEcho.
    // copies: the owner's frames this one answers for (merged stops): its answer is handed
    // over that many times.
    void written(line::Owner owner, QByteArrayView frame, Millis now, int copies = 1);
    // A frame of owner's the port may or may not have sent (a failed write): out of
    // step, and an echo's byte in it counts as used.
    void unknown(line::Owner owner, QByteArrayView frame);
    void received(QByteArrayView bytes, bool passThrough, Out& out);
    // Give-ups that fell due by now.
    void expire(Millis now, Out& out);
    std::optional<Millis> deadline() const;
    // Whether a client's frame waits on Caelidor's answers alone: after kReplyTimeout of
    // that the answer is given up, because a lost answer among Caelidor's back-to-back frames
    // shifts every later count by one, and the line would never look free again.
    void clientWaiting(bool waiting, Millis now) {
        if (!waiting)
            clientWaitSince_.reset();
        else if (!clientWaitSince_)
            clientWaitSince_ = now;
    }

    // The line is in step: new frames may be written.
    bool inStep() const { return is<InStep>(); }
    // An echo is wanted and none is on its way; it is chosen here, once per call that
    // returns it. Nothing while no byte is fresh (then deadline() says when one will be).
    std::optional<QByteArray> echo(Millis now);
    bool wantsEcho() const { return is<OutOfStep>(); }
    // No answer to a frame written this long ago can still come: a hand control answers a
    // frame within kReplyTimeout of reading it or never, and reads what the line carries as
    // it comes. As long as 256 echoes' time-outs: a silent hand control is waited for for
    // ever, one echo per time-out.
    static constexpr Millis kFreshAfter = 256 * kReplyTimeout;
    bool stuck() const { return stuck_; }
    bool owes() const { return !owed_.empty(); }
    bool owesTo(line::Owner owner) const;
    // An answer owed to someone other than Caelidor.
    bool clientOwed() const;
    // Every answer owed to someone other than owner is a stop's.
    bool othersOweOnlyStops(line::Owner owner) const;
    // Whether this frame's answer may begin with "#" (a one-byte answer is "#").
    static bool mayBeginWithHash(QByteArrayView frame);
    // Out of step while bytes answering someone other than Caelidor may still come (an
    // answer given up, a frame written or perhaps written meanwhile): until the echo
    // comes back, even alone, Caelidor must not be handed them.
    bool othersInDoubt() const { return othersInDoubt_; }
    // The client's answers still coming are read for nobody.
    void forget(int client);
    // A new connection: nothing owed, in step, every byte fresh again.
    void lineClosed();

private:
    // The line's step, each state with the fields it alone needs.
    struct InStep {};
    struct Checking {};  // the answers owed are in doubt, held until they have all come
    struct OutOfStep {}; // an echo is wanted
    struct EchoChosen {  // and chosen, not yet written
        char byte;
    };
    struct Echoing {
        char byte;
        Millis sentAt;
        bool previousWasEcho = false; // the last byte received was byte
    };
    using Step = std::variant<InStep, Checking, OutOfStep, EchoChosen, Echoing>;
    template <typename S>
    bool is() const {
        return std::holds_alternative<S>(state_);
    }
    struct Owed {
        line::Owner owner;
        int remaining;
        Millis sentAt;
        QByteArray got = {};
        int length = remaining; // the whole answer's
        int copies = 1;
        int echoed = -1; // a client's `K`: its byte
        bool hashFirst = true; // its answer may begin with "#"
        bool stop = false;
    };
    void outOfStep();
    bool overtakes(line::Owner owner, int length, bool hashFirst) const;
    void checkHeld(Out& out);
    bool resolve(const QByteArray& bytes, Out& out);
    void deliver(const std::vector<QByteArray>& answers, Out& out);
    void endDoubt();
    void check() const;

    Step state_ = InStep{};
    std::deque<Owed> owed_;
    std::optional<Millis> clientWaitSince_;
    void freshBefore(Millis writtenBefore, char echoed);
    bool fresh(int byte, Millis now) const;
    // When a `K` carried each byte whose answer may still come; nothing: fresh.
    std::array<std::optional<Millis>, 256> usedAt_{};
    std::array<Millis, 256> lastUse_ = [] {
        std::array<Millis, 256> never{};
        never.fill(std::numeric_limits<Millis>::min());
        return never;
    }();
    Millis lastNow_ = 0;
    std::optional<Millis> noByteUntil_; // no fresh byte for an echo before then
    bool stuck_ = false;
    bool stuckReported_ = false;
    bool othersInDoubt_ = false;
    // The first doubtful_ answers owed are in doubt; held_ is what came since.
    std::size_t doubtful_ = 0;
    QByteArray held_;
};

} // namespace caelidor
