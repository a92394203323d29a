// The first part of the shared line's queue: cuts each client's bytes into frames and
// lets through only those the hand control may be sent. Pure: no I/O, the time passed in.
//
// Rules, in the order they are applied to a whole frame:
// - framing: a frame starts with a byte that starts a frame of the frame table and is as
//   long as the table says; a byte that starts none ends the client here (Garbage),
//   because what follows cannot be cut into frames with any confidence; a frame begun
//   and not finished within kPartialFrameLimit is dropped (Partial);
// - documented values only (Refused);
// - a watcher sends only frames that only read (WatcherActs);
// - once the hand control's version is known, only frames it answers (Unanswerable):
//   a frame it would ignore would hold the line until its answer is given up.
// Each kind of refusal is reported once per client and command.
//
// Invariants (checked where CAELIDOR_CHECKS is defined): a client's partial frame is shorter than its
// frame and starts with a byte that starts a frame; every frame let through is whole,
// with documented values.
#pragma once

#include "link/FrameTable.h"
#include "link/LineTypes.h"

#include <QByteArrayView>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace caelidor {

class FrameValidator {
public:
    using Millis = line::Millis;
    // Every program writes a frame (18 bytes at most) in one go. A frame begun and not
    // finished within a second belongs to a program that stopped halfway; kept, its rest
    // would be made of whatever that program sends next, a minute later.
    static constexpr Millis kPartialFrameLimit = 1000;

    struct Cut {
        std::vector<QByteArray> frames; // may go to the hand control, in order
        bool garbage = false;           // the client is to be let go after these
    };

    void setVersion(std::optional<Version> version) { version_ = version; }
    void arrived(int client, bool watcher);
    void left(int client) { clients_.erase(client); }
    bool knows(int client) const { return clients_.count(client) != 0; }
    // Refusals go to reports.
    Cut take(int client, QByteArrayView bytes, Millis now, std::vector<line::Report>& reports);
    void expire(Millis now, std::vector<line::Report>& reports);
    // When a partial frame falls due; nothing when none waits.
    std::optional<Millis> deadline() const;
    // What the port had begun of a client's frame is gone with it.
    void lineClosed();

private:
    struct Client {
        QByteArray partial;
        Millis partialSince = 0;
        bool watcher = false;
        std::set<char> unanswerable; // commands already reported
        std::set<char> refused;
        std::set<QByteArray> acts; // a watcher's acting frames already reported
    };
    bool admit(int client, Client& state, const QByteArray& frame,
               std::vector<line::Report>& reports) const;
    void check(const Client& state) const;

    std::optional<Version> version_;
    std::map<int, Client> clients_;
};

} // namespace caelidor
