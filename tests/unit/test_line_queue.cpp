#include "link/LineQueue.h"
#include "tests/support/Helpers.h"
#include "tests/support/LineText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>

using namespace caelidor;
using namespace caelidor::line_text;

namespace {

using Millis = LineQueue::Millis;
using Kind = LineQueue::Report::Kind;
using Report = LineQueue::Report;
using ClientReply = LineQueue::ClientReply;

enum class Do {
    Own,
    Stop,
    FromClient,
    Received,
    Tick,
    Arrive,
    Watch,
    Leave,
    Closing,
    Close,
    Wrote,
    Version
};

// One call into the queue and everything that must come out of it, nothing more.
struct Step {
    Do action = Do::Tick;
    // Also carries the byte count for Wrote and the major number for Version.
    int client = 0;
    QByteArray input;
    Millis at = 0;

    QByteArray line;
    QByteArray program;
    std::vector<ClientReply> clients;
    std::vector<Report> reports;
    // The port takes nothing by itself: line is what waits for it, not what it took.
    bool stalled = false;
    // A separate flag, because an empty deadline is itself an expectation: the queue must have
    // nothing to wake up for.
    bool checkDeadline = false;
    std::optional<Millis> deadline;

    // The chained methods return a changed copy, so a step can be written as one expression inside
    // a table. sends and toProgram replace the expected bytes; toClient and reports_ append, and
    // the order of those calls is the order expected from the queue.
    Step sends(const QByteArray& b) const {
        Step s = *this;
        s.line = b;
        return s;
    }
    Step toProgram(const QByteArray& b) const {
        Step s = *this;
        s.program = b;
        return s;
    }
    Step toClient(int id, const QByteArray& b) const {
        Step s = *this;
        s.clients.push_back({id, b});
        return s;
    }
    Step reports_(Kind kind, int owner, const QByteArray& b = {}) const {
        Step s = *this;
        s.reports.push_back({kind, owner, b});
        return s;
    }
    // Unlike sends, this has play look at unwritten() and leave the bytes in the queue, so a later
    // wrote can take part of them. waits("") still sets the flag and expects that nothing is left
    // for the port.
    Step waits(const QByteArray& b) const {
        Step s = *this;
        s.line = b;
        s.stalled = true;
        return s;
    }
    // Steps without this call leave the deadline unchecked.
    Step next(std::optional<Millis> d) const {
        Step s = *this;
        s.checkDeadline = true;
        s.deadline = d;
        return s;
    }
};

Step call(Do action, int client, const QByteArray& input, Millis at) {
    Step s;
    s.action = action;
    s.client = client;
    s.input = input;
    s.at = at;
    return s;
}

Step own(const QByteArray& frame, Millis at) {
    return call(Do::Own, 0, frame, at);
}
Step stop(const QByteArray& frame, Millis at) {
    return call(Do::Stop, 0, frame, at);
}
// The port takes count bytes.
Step wrote(int count, Millis at) {
    return call(Do::Wrote, count, {}, at);
}
// Packs the two numbers into client and input, and play unpacks them. The array is built with a
// length of 1, so a minor number of 0 would still be there to read.
Step version(std::uint8_t major, std::uint8_t minor) {
    return call(Do::Version, major, QByteArray(1, char(minor)), 0);
}
Step client(int id, const QByteArray& b, Millis at) {
    return call(Do::FromClient, id, b, at);
}
Step rx(const QByteArray& b, Millis at) {
    return call(Do::Received, 0, b, at);
}
Step tick(Millis at) {
    return call(Do::Tick, 0, {}, at);
}
Step arrive(int id) {
    return call(Do::Arrive, id, {}, 0);
}
// A client of a read-only address.
Step watch(int id) {
    return call(Do::Watch, id, {}, 0);
}
Step leave(int id, Millis at) {
    return call(Do::Leave, id, {}, at);
}
Step closing(Millis at) {
    return call(Do::Closing, 0, {}, at);
}
Step closed() {
    return call(Do::Close, 0, {}, 0);
}

struct Script {
    const char* name;
    std::vector<Step> steps;
};

void play(const Script& script, LineQueue::Gate gate = {}) {
    LineQueue queue;
    queue.setClientGate(std::move(gate));
    int index = 0;
    for (const Step& step : script.steps) {
        const std::string where = std::string(script.name) + ", step " + std::to_string(index++);
        switch (step.action) {
        case Do::Own:
            queue.own(step.input, step.at);
            break;
        case Do::Stop:
            queue.stop(step.input, step.at);
            break;
        case Do::Wrote:
            queue.wrote(step.client, step.at);
            break;
        case Do::Version:
            queue.setVersion(Version{std::uint8_t(step.client), std::uint8_t(step.input[0])});
            break;
        case Do::FromClient:
            queue.fromClient(step.client, step.input, step.at);
            break;
        case Do::Received:
            queue.received(step.input, step.at);
            break;
        case Do::Tick:
            queue.tick(step.at);
            break;
        case Do::Arrive:
            queue.clientArrived(step.client);
            break;
        case Do::Watch:
            queue.clientArrived(step.client, true);
            break;
        case Do::Leave:
            queue.clientLeft(step.client, step.at);
            break;
        case Do::Closing:
            queue.closing(step.at);
            break;
        case Do::Close:
            queue.lineClosed();
            break;
        }
        if (step.stalled)
            EXPECT_EQ(hex(queue.unwritten()), hex(step.line)) << where << ": waiting for the port";
        else
            EXPECT_EQ(hex(queue.takeLine()), hex(step.line)) << where << ": line";
        EXPECT_EQ(hex(queue.takeProgramReplies()), hex(step.program)) << where << ": program";
        EXPECT_EQ(text(queue.takeClientReplies()), text(step.clients)) << where << ": clients";
        EXPECT_EQ(text(queue.takeReports()), text(step.reports)) << where << ": reports";
        if (step.checkDeadline) {
            EXPECT_EQ(queue.nextDeadline(), step.deadline) << where << ": next deadline";
        }
    }
}

const QByteArray kPosition = "1234,5678#";
// A "w" answer: 35°00'00" N, 2°21'30" E; its second byte is 0x23, a "#".
const QByteArray kLocation = bytes({0x23, 0x00, 0x00, 0x00, 0x02, 0x15, 0x1E, 0x00, 0x23});
const QByteArray kSlewUp60 = bytes({0x50, 0x03, 0x11, 0x06, 0x00, 0x3C, 0x00, 0x00});
const QByteArray kStop = bytes({0x54, 0x01});
// The echoes that put a shared line back in step: `K` and a fresh byte, from the top down
// but 0xFF (a motor's "slew done?" answer); the hand control answers that byte and "#".
const QByteArray kEcho1 = bytes({0x4B, 0xFE});
const QByteArray kEchoed1 = bytes({0xFE, 0x23});
const QByteArray kEcho2 = bytes({0x4B, 0xFD});
const QByteArray kEchoed2 = bytes({0xFD, 0x23});

// A slew with a two-byte rate, high byte first: 0x0F, 0x00 is 3840. Axis 16 (0x10) is azimuth and
// 17 (0x11) altitude; direction 6 is up and 7 down.
QByteArray variable(std::uint8_t axis, std::uint8_t direction, std::uint8_t hi, std::uint8_t lo) {
    return bytes({0x50, 0x03, axis, direction, hi, lo, 0x00, 0x00});
}

// A slew with a one-byte rate. Its directions are 36 (0x24) for up and 37 (0x25) for down, so it
// cannot be mixed up with the variable kind, whose count byte is 3 instead of 2.
QByteArray fixed(std::uint8_t axis, std::uint8_t direction, std::uint8_t rate) {
    return bytes({0x50, 0x02, axis, direction, rate, 0x00, 0x00, 0x00});
}

// INDI's abort: rate zero, positive message, of the kind that moved the axis.
const QByteArray kAzimuthVariableStop = bytes({0x50, 0x03, 0x10, 0x06, 0, 0, 0, 0});
const QByteArray kAltitudeVariableStop = bytes({0x50, 0x03, 0x11, 0x06, 0, 0, 0, 0});
const QByteArray kAzimuthFixedStop = bytes({0x50, 0x02, 0x10, 0x24, 0, 0, 0, 0});
const QByteArray kAltitudeFixedStop = bytes({0x50, 0x02, 0x11, 0x24, 0, 0, 0, 0});
QByteArray kFixedRight9() {
    return fixed(0x10, 0x24, 9);
}

} // namespace

TEST(LineQueue, OrderOfTheSharedLine) {
    const Script scripts[] = {
        {"program poll between two client frames",
         {
             arrive(1),
             client(1, "Vm", 0).sends("V").next(3500),
             own("Z", 5),
             rx("\x04\x15#", 12).sends("Z").toClient(1, "\x04\x15#").next(3512),
             rx(kPosition, 30).sends("m").toProgram(kPosition).next(3530),
             rx(bytes({0x0D, 0x23}), 40).toClient(1, bytes({0x0D, 0x23})).next(std::nullopt),
         }},
        {"the program's frames held behind a client frame go right after its reply",
         {
             arrive(1),
             client(1, "B1234,5678", 0).sends("B1234,5678"),
             client(1, "e", 1),
             own(kStop, 2),
             own("Z", 3),
             rx("#", 20).sends(kStop + "Z").toClient(1, "#"),
             rx("#" + kPosition, 40).sends("e").toProgram("#" + kPosition),
             rx("12345678,9ABCDEF0#", 60).toClient(1, "12345678,9ABCDEF0#"),
         }},
        {"program stop held behind a client frame goes out when the port is about to close",
         {
             arrive(1),
             client(1, "e", 0).sends("e"),
             own(kStop, 2),
             closing(3).sends(kStop),
             closed(),
         }},
        {"program frames follow each other without waiting for their answers",
         {
             arrive(1),
             own("Z", 0).sends("Z"),
             own(kSlewUp60, 10).sends(kSlewUp60),
             client(1, "V", 11),
             own(kStop, 12).sends(kStop),
             rx(kPosition + "#", 20).toProgram(kPosition + "#"),
             rx("#", 30).sends("V").toProgram("#"),
         }},
        {"a hash inside a binary answer ends nothing",
         {
             arrive(1),
             client(1, "w", 0).sends("w"),
             own("Z", 5),
             rx(kLocation.first(2), 10),
             rx(kLocation.sliced(2, 6), 15),
             rx(kLocation.sliced(8), 20).sends("Z").toClient(1, kLocation),
         }},
        {"a time answer full of hashes",
         {
             arrive(2),
             client(2, "hZ", 0).sends("h"),
             rx(bytes({0x23, 0x23, 0x23, 0x0C, 0x05, 0x1A, 0xFE, 0x00, 0x23}), 10)
                 .sends("Z")
                 .toClient(2, bytes({0x23, 0x23, 0x23, 0x0C, 0x05, 0x1A, 0xFE, 0x00, 0x23})),
         }},
        {"an answer split over several reads",
         {
             arrive(1),
             client(1, "EV", 0).sends("E"),
             rx("12", 5),
             rx("34,56", 7),
             rx("78", 9),
             rx("#", 11).sends("V").toClient(1, "1234,5678#"),
         }},
        {"a client frame split over several reads waits for its rest",
         {
             arrive(1),
             client(1, "B12", 0).next(LineQueue::kPartialFrameLimit),
             client(1, "34,56", 1),
             client(1, "78", 2).sends("B1234,5678"),
         }},
        {"two clients' frames alternate in arrival order",
         {
             arrive(1),
             arrive(2),
             client(1, "V", 0).sends("V"),
             client(2, "Z", 1),
             client(1, "m", 2),
             client(2, "E", 3),
             rx("\x04\x15#", 10).sends("Z").toClient(1, "\x04\x15#"),
             rx(kPosition, 20).sends("m").toClient(2, kPosition),
             rx("\x0B#", 30).sends("E").toClient(1, "\x0B#"),
             rx(kPosition, 40).toClient(2, kPosition),
         }},
        {"shared, bytes nobody asked for go to nobody: the line is out of step",
         {
             arrive(1),
             rx("xy#", 0).sends(kEcho1),
             client(1, "V", 1),
             rx(kEchoed1, 5).sends("V"),
             rx("\x04\x15#zz", 9).toClient(1, "\x04\x15#").sends(kEcho2),
         }},
        {"a byte that starts no frame lets the client go, its frames before it too",
         {
             arrive(1),
             arrive(2),
             client(2, "E", 0).sends("E"),
             client(1, "Z:Sr 10:00:00#", 1).reports_(Kind::Garbage, 1, ":Sr 10:00:00#"),
             client(1, "V", 2),
             rx(kPosition, 10).toClient(2, kPosition),
             client(2, bytes({0x56, 0x00, 0xFF}), 11)
                 .reports_(Kind::Garbage, 2, bytes({0x00, 0xFF})),
             own("Z", 21).sends("Z"),
         }},
        {"a stray long enough to cut into frames is shown only its first bytes",
         {
             arrive(1),
             client(1, QByteArray("\x01") + QByteArray(40, 'B'), 0)
                 .reports_(Kind::Garbage, 1, QByteArray("\x01") + QByteArray(15, 'B')),
         }},
        {"a lost answer: given up at 3.5 s, the echo, then the next frame",
         {
             arrive(1),
             client(1, "Vm", 0).sends("V").next(3500),
             tick(3499).next(3500),
             tick(3500).reports_(Kind::ReplyLost, 1).sends(kEcho1).next(7000),
             rx("\x04\x15#", 3550).next(7000),
             rx(kEchoed1, 3560).sends("m").next(7060),
             rx("\x0B#", 3600).toClient(1, "\x0B#").next(std::nullopt),
         }},
        {"the program's stop goes out during a resync; after the echo its answer is its own",
         {
             arrive(1),
             client(1, "Vm", 0).sends("V"),
             tick(3500).sends(kEcho1).reports_(Kind::ReplyLost, 1).next(7000),
             stop(kStop, 3550).sends(kStop).next(7000),
             own("Z", 3551).next(7000),
             rx("\x04\x15#", 3560).next(7000),
             rx(kEchoed1 + "#", 3570).toProgram("#").sends("Z"),
             rx(kPosition, 3580).toProgram(kPosition).sends("m"),
         }},
        {"a late timer: what came after the give-up is thrown away, then the echo",
         {
             arrive(1),
             client(1, "VE", 0).sends("V"),
             rx("\x04", 5),
             rx("x", 4000).reports_(Kind::ReplyLost, 1).sends(kEcho1),
             rx(kEchoed1, 4010).sends("E"),
         }},
        {"an answer that does not end in a hash puts the line out of step",
         {
             arrive(1),
             client(1, "Vm", 0).sends("V"),
             own("Z", 2),
             rx("\x04\x15x", 10).sends(kEcho1).next(3510),
             rx("#", 12).next(3510),
             rx(kPosition, 30).next(3510),
             rx(kEchoed1, 40).sends("Z").next(3540),
             rx(kPosition, 50).toProgram(kPosition).sends("m").next(3550),
             rx("\x0B#", 60).toClient(1, "\x0B#"),
         }},
        {"without clients the same answer still reaches the program whole, and no echo",
         {
             own("Z", 0).sends("Z"),
             rx("1234,5678x", 10).toProgram("1234,5678x").next(std::nullopt),
             rx("#1234,5678#", 12).toProgram("#1234,5678#").next(std::nullopt),
             own("Z", 500).sends("Z").next(std::nullopt),
             rx(kPosition, 510).toProgram(kPosition).next(std::nullopt),
         }},
        {"out of step alone, then a client: the echo before its first frame",
         {
             own("Z", 0).sends("Z"),
             tick(3500).reports_(Kind::ReplyLost, LineQueue::kProgram),
             arrive(1),
             client(1, "V", 3600).sends(kEcho1),
             rx(kPosition, 3610),
             rx(kEchoed1, 3620).sends("V"),
             rx("\x04\x15#", 3630).toClient(1, "\x04\x15#"),
         }},
        {"a client leaving mid-answer: the rest is read for nobody",
         {
             arrive(1),
             arrive(2),
             client(1, "w", 0).sends("w"),
             client(2, "V", 1),
             rx(kLocation.first(4), 10),
             leave(1, 12),
             own("Z", 13),
             rx(kLocation.sliced(4), 20).sends("Z"),
             rx(kPosition, 30).sends("V").toProgram(kPosition),
         }},
        {"the last client leaving mid-answer: pass-through once the rest is read",
         {
             arrive(1),
             client(1, "E", 0).sends("E"),
             leave(1, 2),
             own("Z", 3),
             rx(kPosition, 10).sends("Z"),
             own(kStop, 12).sends(kStop),
             rx(kPosition + "#", 20).toProgram(kPosition + "#"),
         }},
        {"a client's queued frames go when it leaves",
         {
             arrive(1),
             arrive(2),
             client(1, "V", 0).sends("V"),
             client(2, "E", 1),
             client(1, "mmm", 2),
             client(2, "Z", 3),
             leave(1, 4),
             rx("\x04\x15#", 10).sends("E"),
             rx(kPosition, 20).sends("Z").toClient(2, kPosition),
         }},
        {"answers one behind after a lost poll answer: a waiting client gets the line",
         {
             own("Z", 0).sends("Z"),
             own("Z", 500).sends("Z"),
             rx(kPosition, 510).toProgram(kPosition),
             arrive(1),
             client(1, "V", 600).next(4000),
             own("Z", 1000).sends("Z"),
             rx(kPosition, 1010).toProgram(kPosition).next(4100),
             tick(4099).next(4100),
             tick(4100).reports_(Kind::ReplyLost, LineQueue::kProgram).sends(kEcho1).next(7600),
             rx(kPosition, 4150).next(7600),
             rx(kEchoed1, 4200).sends("V"),
         }},
        {"the port closing drops what is owed and queued",
         {
             arrive(1),
             client(1, "VE", 0).sends("V"),
             own("Z", 1),
             closed().next(std::nullopt),
             // Left over from the last connection: nobody's, and the line is out of step.
             rx("\x04\x15#", 10).sends(kEcho1),
             rx(kEchoed1, 15),
             client(1, "m", 20).sends("m"),
             own("Z", 21),
             rx("\x0B#", 30).sends("Z").toClient(1, "\x0B#"),
         }},
    };
    for (const Script& s : scripts)
        play(s);
}

// What keeps a shared line as safe as one the program has to itself: its stop waits for
// nothing, nothing of a departed client goes out, only documented frames that this hand
// control answers reach it, and a late answer never reaches someone else.
TEST(LineQueue, SharingIsAsSafeAsNotSharing) {
    const QByteArray kPrecise = "12345678,9ABCDEF0#";
    const QByteArray kFixedUp9 = fixed(17, 36, 9);
    const Script scripts[] = {
        {"the stop goes out at once while a client's answer is owed, and the counts fit",
         {
             arrive(1),
             client(1, "v", 0).sends("v").next(3500),
             own(kSlewUp60, 100),
             own("Z", 200),
             stop(kStop, 300).sends(kSlewUp60 + "Z" + kStop).next(3500),
             rx("\x11#"
                "#" +
                    kPosition + "#",
                310)
                 .toClient(1, "\x11#")
                 .toProgram("#" + kPosition + "#")
                 .next(std::nullopt),
         }},
        {"the stop goes out at once, the counts no longer fit: the echo tells whose came",
         {
             arrive(1),
             client(1, "v", 0).sends("v"),
             own("Z", 200),
             stop(kStop, 300).sends("Z" + kStop),
             // A 4.21 hand control never answers "v": no "#" where its answer would end.
             rx(kPosition + "#", 310).sends(kEcho1).next(3810),
             // Before the echo's answer: only the poll's and the stop's, whole.
             rx(kEchoed1, 320)
                 .toProgram(kPosition + "#")
                 .reports_(Kind::ReplyLost, 1)
                 .next(std::nullopt),
             client(1, "E", 420).sends("E"),
             rx(kPosition, 430).toClient(1, kPosition),
         }},
        {"the stop goes ahead of a client frame the port has not taken yet",
         {
             arrive(1),
             client(1, "E", 0).waits("E"),
             stop(kStop, 5).waits(kStop + "E"),
             wrote(3, 6).waits(""),
             rx("#" + kPosition, 20).toProgram("#").toClient(1, kPosition),
         }},
        {"the stop never cuts a frame the port has begun",
         {
             arrive(1),
             client(1, "B1234,5678", 0).waits("B1234,5678"),
             wrote(4, 1).waits("4,5678"),
             stop(kStop, 2).waits("4,5678" + kStop),
         }},
        {"an answer's clock starts when its frame has left: a stalled port delays, loses nothing",
         {
             arrive(1),
             arrive(2),
             client(1, "e", 0).waits("e").next(std::nullopt),
             client(2, "E", 10).waits("e"),
             wrote(1, 4000).waits("").next(7500),
             rx(kPrecise, 4100).toClient(1, kPrecise).waits("E"),
         }},
        {"an answer later than its time-out goes to nobody else",
         {
             arrive(1),
             arrive(2),
             client(1, "e", 0).sends("e"),
             client(2, "E", 10),
             tick(3500).reports_(Kind::ReplyLost, 1).sends(kEcho1).next(7000),
             rx(kPrecise, 3700).next(7000),
             rx(kEchoed1, 3710).sends("E").next(7210),
             rx(kPosition, 3720).toClient(2, kPosition).next(std::nullopt),
         }},
        {"a departed client's frames never reach the line, the one begun is finished",
         {
             arrive(1),
             arrive(2),
             client(2, "V", 0).sends("V"),
             client(1, "B1234,5678", 2),
             client(1, "Z", 3),
             rx("\x04\x15#", 10).toClient(2, "\x04\x15#").waits("B1234,5678"),
             wrote(4, 11).waits("4,5678"),
             leave(1, 12).waits("4,5678"),
             wrote(6, 13).waits(""),
             client(2, "E", 14),
             rx("#", 20).sends("E"),
             rx(kPosition, 30).toClient(2, kPosition),
         }},
        {"a departed client's frame the port had not begun is dropped",
         {
             arrive(1),
             client(1, "R1234,5678", 0).waits("R1234,5678"),
             leave(1, 1).waits(""),
             own("Z", 2).sends("Z"),
             rx(kPosition, 10).toProgram(kPosition),
         }},
        {"a frame left unfinished for a second is dropped, the client stays",
         {
             arrive(1),
             client(1, "B12", 0).next(1000),
             client(1, "34", 600).next(1000),
             tick(999),
             tick(1000).reports_(Kind::Partial, 1, "B1234").next(std::nullopt),
             client(1, "V", 1500).sends("V"),
         }},
        {"frames with undocumented values are refused, said once per command",
         {
             arrive(1),
             client(1, bytes({0x54, 0x04}), 0).reports_(Kind::Refused, 1, bytes({0x54, 0x04})),
             client(1, bytes({0x54, 0xA1}), 1),
             client(1, fixed(17, 36, 10), 2).reports_(Kind::Refused, 1, fixed(17, 36, 10)),
             client(1, "B12G4,0000", 3).reports_(Kind::Refused, 1, "B12G4,0000"),
             client(1, bytes({0x54, 0x03}), 4).sends(bytes({0x54, 0x03})),
         }},
        {"a watcher's reads go through; what acts never reaches the line, said once per command",
         {
             watch(1),
             client(1, "e", 0).sends("e"),
             rx("12345678,9ABCDEF0#", 5).toClient(1, "12345678,9ABCDEF0#"),
             client(1, "B1234,5678", 6).reports_(Kind::WatcherActs, 1, "B1234,5678"),
             client(1, "R1234,5678", 7).reports_(Kind::WatcherActs, 1, "R1234,5678"),
             client(1, "r12345678,9ABCDEF0", 8)
                 .reports_(Kind::WatcherActs, 1, "r12345678,9ABCDEF0"),
             client(1, "S1234,5678", 9).reports_(Kind::WatcherActs, 1, "S1234,5678"),
             client(1, bytes({0x54, 0x02}), 10).reports_(Kind::WatcherActs, 1, bytes({0x54, 0x02})),
             client(1, "M", 11).reports_(Kind::WatcherActs, 1, "M"),
             client(1, kFixedUp9, 12).reports_(Kind::WatcherActs, 1, kFixedUp9),
             client(1, variable(0x10, 0x06, 0, 60), 13)
                 .reports_(Kind::WatcherActs, 1, variable(0x10, 0x06, 0, 60)),
             client(1, "B0000,0000", 14),
             client(1, fixed(0x11, 0x24, 3), 15),
             client(1, bytes({0x50, 0x01, 0x10, 0xFE, 0, 0, 0, 0x02}), 16)
                 .sends(bytes({0x50, 0x01, 0x10, 0xFE, 0, 0, 0, 0x02})),
             rx(bytes({0x04, 0x15, '#'}), 20).toClient(1, bytes({0x04, 0x15, '#'})),
             client(1, "e", 21).sends("e"),
             rx("12345678,9ABCDEF0#", 25).toClient(1, "12345678,9ABCDEF0#"),
             // None of its slews went out: there is nothing to stop for it.
             leave(1, 30),
         }},
        {"a client that is no watcher moves the mount",
         {
             arrive(1),
             client(1, "B1234,5678", 0).sends("B1234,5678"),
         }},
        {"a hand control of 4.21: what only later ones answer is not sent and gets no answer",
         {
             version(4, 21),
             arrive(1),
             client(1, "v", 0).reports_(Kind::Unanswerable, 1, "v").next(std::nullopt),
             client(1, "vx", 1).reports_(Kind::Unanswerable, 1, "x"),
             client(1, "v", 2),
             client(1, "p", 3).sends("p"),
             own("Z", 4),
             rx("E#", 10).sends("Z").toClient(1, "E#"),
         }},
        {"a hand control of 1.2: precise positions, rates and slews are not sent",
         {
             version(1, 2),
             arrive(1),
             client(1, "e", 0).reports_(Kind::Unanswerable, 1, "e"),
             client(1, kFixedUp9, 1).reports_(Kind::Unanswerable, 1, "P"),
             client(1, bytes({0x54, 0x02}), 2).reports_(Kind::Unanswerable, 1, "T"),
             client(1, "E", 3).sends("E"),
             own("Z", 4),
             rx(kPosition, 10).sends("Z").toClient(1, kPosition),
         }},
        {"a client silent for ten seconds while its slew may run gets its stop, and stays",
         {
             arrive(1),
             client(1, kFixedUp9, 0).sends(kFixedUp9),
             rx("#", 5).toClient(1, "#").next(LineQueue::kSilentSlewLimit),
             client(1, "E", 4000).sends("E").next(7500),
             rx(kPosition, 4010).toClient(1, kPosition).next(14000),
             tick(13999).next(14000),
             tick(14000).sends(kAltitudeFixedStop).reports_(Kind::SilentSlew, 1).next(17500),
             rx("#", 14010).next(std::nullopt),
             client(1, "E", 14020).sends("E"),
         }},
        {"closing the port stops every client's slew with its own kind of stop",
         {
             arrive(1),
             arrive(2),
             client(1, variable(16, 7, 0x01, 0x00), 0).sends(variable(16, 7, 0x01, 0x00)),
             rx("#", 5).toClient(1, "#"),
             client(2, kFixedUp9, 6).sends(kFixedUp9),
             rx("#", 10).toClient(2, "#"),
             client(2, "E", 11).sends("E"),
             closing(12)
                 .sends(kAzimuthVariableStop + kAltitudeFixedStop)
                 .reports_(Kind::LeftSlewing, 1)
                 .reports_(Kind::LeftSlewing, 2),
             closed(),
         }},
    };
    for (const Script& s : scripts)
        play(s);
}

// With no client the queue must be invisible: the line carries the program's frames as
// they come, and every received byte, strays and late answers included, goes back.
TEST(LineQueue, WithoutClientsItIsAPassThrough) {
    // Time-outs are still counted without clients, but change nothing on the line: the unanswered
    // poll is reported at 3500, yet "late" at 3550 reaches the program, and the "Z" at 3560 leaves
    // at once although the line has not been quiet for 100 ms. The last script checks that a
    // departed client does not leave the queue in its sharing mode, where the program's frames
    // could be held.
    const Script scripts[] = {
        {"poll, slew, stop and strays",
         {
             own("Z", 0).sends("Z"),
             rx("12", 5).toProgram("12"),
             rx("34,5678#", 8).toProgram("34,5678#"),
             own(kSlewUp60, 100).sends(kSlewUp60),
             own(kStop, 150).sends(kStop),
             rx("##", 160).toProgram("##"),
             rx(bytes({0x00, 0xFF, 0x23}), 170).toProgram(bytes({0x00, 0xFF, 0x23})),
             own("B0000,0000", 200).sends("B0000,0000"),
             own("E", 201).sends("E"),
         }},
        {"polls nobody answers, then a late answer",
         {
             own("Z", 0).sends("Z"),
             own("Z", 500).sends("Z"),
             tick(3500).reports_(Kind::ReplyLost, LineQueue::kProgram),
             rx("late", 3550).toProgram("late"),
             own("Z", 3560).sends("Z"),
             tick(3660),
             rx(kPosition, 3700).toProgram(kPosition),
         }},
        {"a client that came and went leaves no trace",
         {
             arrive(3),
             leave(3, 0),
             own("Z", 1).sends("Z"),
             own("Z", 2).sends("Z"),
             rx(kPosition + kPosition, 20).toProgram(kPosition + kPosition),
         }},
    };
    for (const Script& s : scripts)
        play(s);

    // Arriving is enough to end the pass-through, before the client has sent a byte. With no
    // answer owed to it, leaving restores it at once; otherwise the rest of that answer has to be
    // read first.
    LineQueue queue;
    EXPECT_TRUE(queue.passThrough());
    queue.clientArrived(1);
    EXPECT_FALSE(queue.passThrough());
    EXPECT_EQ(queue.attachedClients(), 1);
    queue.clientLeft(1, 0);
    EXPECT_TRUE(queue.passThrough());
    EXPECT_EQ(queue.attachedClients(), 0);
}

namespace {

struct SlewCase {
    const char* name;
    // Frames sent in this order, each answered before the next; owner 0 is the program.
    std::vector<std::pair<int, QByteArray>> frames;
    // True when any client's slew may still run, client 2's included, so it can be true while
    // client 1 has nothing to stop.
    bool anyClientSlew;
    // What goes on the line when client 1 leaves: the stops it would have sent itself.
    QByteArray stopsWhenClient1Leaves;
};

} // namespace

TEST(LineQueue, ClientSlewBookkeeping) {
    const SlewCase cases[] = {
        {"variable rate azimuth right",
         {{1, variable(16, 6, 0x00, 0x3C)}},
         true,
         kAzimuthVariableStop},
        {"variable rate altitude down",
         {{1, variable(17, 7, 0x0F, 0x00)}},
         true,
         kAltitudeVariableStop},
        {"variable then zero on that axis",
         {{1, variable(16, 6, 0x00, 0x3C)}, {1, variable(16, 6, 0x00, 0x00)}},
         false,
         {}},
        {"zero on the other axis leaves it running",
         {{1, variable(16, 6, 0x00, 0x3C)}, {1, variable(17, 6, 0x00, 0x00)}},
         true,
         kAzimuthVariableStop},
        {"fixed rate 9", {{1, fixed(17, 36, 9)}}, true, kAltitudeFixedStop},
        {"one axis of each kind",
         {{1, fixed(16, 37, 5)}, {1, variable(17, 7, 0x00, 0x3C)}},
         true,
         kAzimuthFixedStop + kAltitudeVariableStop},
        {"fixed rate 1 then fixed zero", {{1, fixed(16, 37, 1)}, {1, fixed(16, 37, 0)}}, false, {}},
        {"fixed slew stopped by a variable zero",
         {{1, fixed(16, 36, 5)}, {1, variable(16, 7, 0x00, 0x00)}},
         false,
         {}},
        {"rate 0xFFFF sets a tracking rate", {{1, variable(16, 6, 0xFF, 0xFF)}}, false, {}},
        {"rate 0xFFFE sets a tracking rate", {{1, variable(16, 6, 0xFF, 0xFE)}}, false, {}},
        {"rate 0xFFFD sets a tracking rate", {{1, variable(17, 7, 0xFF, 0xFD)}}, false, {}},
        {"rate 0xFFFC is a slew", {{1, variable(17, 7, 0xFF, 0xFC)}}, true, kAltitudeVariableStop},
        // Cancelling a GOTO ends no manual slew (INDI's abort sends its zero rates besides).
        {"cancel GOTO leaves the slew running",
         {{1, variable(16, 6, 0x00, 0x3C)}, {1, "M"}},
         true,
         kAzimuthVariableStop},
        {"cancel GOTO of another leaves the slew running",
         {{1, fixed(17, 36, 4)}, {2, "M"}, {0, "M"}},
         true,
         kAltitudeFixedStop},
        // A GOTO replaces the manual slews: stopping them for a departed client would cancel
        // it half-way.
        {"another client's GOTO ends the slews",
         {{1, variable(16, 6, 0x00, 0x3C)}, {2, "B0000,2000"}},
         false,
         {}},
        {"a precise GOTO of the program ends the slews",
         {{1, fixed(16, 36, 9)}, {1, fixed(17, 37, 9)}, {0, "r12345678,9ABCDEF0"}},
         false,
         {}},
        {"a slew after a GOTO runs",
         {{2, "R1234,5678"}, {1, fixed(16, 36, 9)}},
         true,
         kAzimuthFixedStop},
        // A motor's own GOTO moves it until it arrives: stopped with the fixed zero rate.
        {"a motor GOTO runs",
         {{1, bytes({0x50, 0x04, 0x11, 0x02, 0x40, 0x00, 0x00, 0x00})}},
         true,
         kAltitudeFixedStop},
        {"a slow motor GOTO runs",
         {{1, bytes({0x50, 0x04, 0x10, 0x17, 0x40, 0x00, 0x00, 0x00})}},
         true,
         kAzimuthFixedStop},
        {"tracking mode frame clears",
         {{1, variable(16, 6, 0x00, 0x3C)}, {1, variable(17, 6, 0x01, 0x00)}, {1, kStop}},
         false,
         {}},
        {"another client's stop clears", {{1, fixed(17, 36, 9)}, {2, kStop}}, false, {}},
        {"the program's release stop clears", {{1, fixed(17, 36, 9)}, {0, kStop}}, false, {}},
        {"another client's slew on that axis is not client 1's",
         {{1, variable(16, 6, 0x00, 0x3C)}, {2, variable(16, 7, 0x00, 0x3C)}},
         true,
         {}},
        {"the program's slew replaces a client's",
         {{1, variable(17, 6, 0x00, 0x3C)}, {0, kSlewUp60}},
         false,
         {}},
        {"a guide-rate frame is no slew",
         {{1, bytes({0x50, 0x02, 0x10, 0x46, 0x40, 0, 0, 0})}},
         false,
         {}},
        {"positions and GOTOs are no slew", {{1, "Z"}, {1, "B1234,5678"}}, false, {}},
    };
    for (const SlewCase& c : cases) {
        LineQueue queue;
        queue.clientArrived(1);
        queue.clientArrived(2);
        Millis now = 0;
        for (const auto& [owner, frame] : c.frames) {
            if (owner == LineQueue::kProgram)
                queue.own(frame, now);
            else
                queue.fromClient(owner, frame, now);
            EXPECT_EQ(hex(queue.takeLine()), hex(frame)) << c.name;
            const QByteArray answer = frame == "Z" ? kPosition : QByteArray("#");
            queue.received(answer, now + 5);
            now += 10;
        }
        EXPECT_EQ(queue.clientSlewMayRun(), c.anyClientSlew) << c.name;
        queue.takeReports();
        queue.clientLeft(1, now);
        EXPECT_EQ(hex(queue.unwritten()), hex(c.stopsWhenClient1Leaves)) << c.name;
        // Armed for a dying process until the stop has really been written.
        EXPECT_EQ(queue.clientSlewMayRun(), c.anyClientSlew) << c.name << ": before it left";
        EXPECT_EQ(hex(queue.takeLine()), hex(c.stopsWhenClient1Leaves)) << c.name;
        const bool client2Slews = c.anyClientSlew && c.stopsWhenClient1Leaves.isEmpty();
        EXPECT_EQ(queue.clientSlewMayRun(), client2Slews) << c.name << ": once it was written";
        std::vector<Report> said;
        if (!c.stopsWhenClient1Leaves.isEmpty()) said.push_back({Kind::LeftSlewing, 1});
        // The last GOTO or cancel written was client 1's GOTO: it runs on, and is logged.
        int lastGoto = -1;
        for (const auto& [owner, frame] : c.frames)
            if (QByteArray("BRbrM").contains(frame[0]))
                lastGoto = frame[0] == 'M' ? -1 : owner;
        if (lastGoto == 1) said.push_back({Kind::LeftGoing, 1});
        EXPECT_EQ(queue.takeReports(), said) << c.name;
        queue.clientLeft(1, now);
        EXPECT_EQ(queue.takeLine(), "") << c.name << ": stopped only once";
    }
}

TEST(LineQueue, SlewFrameThatNeverWentOutLeavesNothingRunning) {
    LineQueue queue;
    queue.clientArrived(1);
    queue.clientArrived(2);
    // The "V" occupies the line, so the slew sent after it stays in the queue and never starts an
    // axis.
    queue.fromClient(2, "V", 0);
    queue.fromClient(1, variable(16, 6, 0x00, 0x3C), 1);
    EXPECT_EQ(queue.takeLine(), "V");
    EXPECT_FALSE(queue.clientSlewMayRun());
    // Drops the queued slew. No stop may follow: it would be an extra command for an axis this
    // client never moved.
    queue.clientLeft(1, 2);
    EXPECT_EQ(queue.takeLine(), "");
    // The answer frees the line. A slew left in the queue by mistake would go out at this point,
    // with nobody there to stop it.
    queue.received("\x04\x15#", 10);
    EXPECT_EQ(queue.takeLine(), "");
}

// A client's stop is on the line but the hand control has not answered it: if the line is
// lost now (a bridge gone), the stop may have been lost with it, so the slew is not known
// to have stopped and the next connection must stop first. Its "#" makes it known.
TEST(LineQueue, AClientsStopIsKnownOnlyOnceAnswered) {
    struct Case {
        const char* name;
        QByteArray answers; // what the hand control says after the stop
        bool mayRun;
    };
    const Case cases[] = {
        {"the stop unanswered", "", true},
        {"the stop answered", "#", false},
    };
    for (const Case& c : cases) {
        LineQueue queue;
        queue.clientArrived(1);
        const QByteArray slew = fixed(17, 37, 9);
        queue.fromClient(1, slew, 0);
        EXPECT_EQ(hex(queue.takeLine()), hex(slew)) << c.name;
        queue.received("#", 5);
        queue.fromClient(1, kAltitudeFixedStop, 6);
        EXPECT_EQ(hex(queue.takeLine()), hex(kAltitudeFixedStop)) << c.name;
        EXPECT_FALSE(queue.clientSlewMayRun()) << c.name << ": its stop was written";
        queue.received(c.answers, 8);
        EXPECT_EQ(queue.clientSlewMayRunUnconfirmed(), c.mayRun) << c.name;
    }
}

// A slew counts from its first byte on the line; its client leaving then cannot cut it
// short (the hand control would take the next frame's bytes for its rest), so it is
// finished and its stop follows at once.
TEST(LineQueue, SlewFrameBegunWhenItsClientLeavesIsFinishedThenStopped) {
    LineQueue queue;
    queue.clientArrived(1);
    const QByteArray slew = fixed(17, 37, 9);
    queue.fromClient(1, slew, 0);
    // Three of the eight bytes are on the line, which already counts as a slew that may run.
    queue.wrote(3, 1);
    EXPECT_TRUE(queue.clientSlewMayRun());
    queue.clientLeft(1, 2);
    // The remaining 5 bytes of the slew come first, then the 8 of the stop, 13 in all.
    EXPECT_EQ(hex(queue.unwritten()), hex(slew.sliced(3) + kAltitudeFixedStop));
    // Completes the slew frame. The axis may now be moving, so the flag must hold until the next 8
    // bytes, the stop, are written too.
    queue.wrote(5, 3);
    EXPECT_TRUE(queue.clientSlewMayRun());
    queue.wrote(8, 4);
    EXPECT_FALSE(queue.clientSlewMayRun());
    // One "#" answers the slew and one the stop. Both are still counted as owed although the
    // client has left; otherwise they would reach the program as answers it never asked for.
    queue.received("##", 10);
    EXPECT_TRUE(queue.takeProgramReplies().isEmpty()) << "both answers are nobody's";
    EXPECT_TRUE(queue.passThrough());
}

// A client whose frames pass the bound is let go as if it had left: its slews are stopped
// and its connection closes. Dropping frames instead could drop its stop.
TEST(LineQueue, PendingFramesAreBounded) {
    LineQueue queue;
    queue.clientArrived(1);
    queue.clientArrived(2);
    queue.fromClient(2, "V", 0);
    EXPECT_EQ(queue.takeLine(), "V");
    QByteArray flood;
    for (int i = 0; i < LineQueue::kMaxPendingFrames; ++i)
        flood += "K\x01";
    queue.fromClient(1, flood, 1);
    EXPECT_EQ(queue.pendingFrames(1), LineQueue::kMaxPendingFrames);
    EXPECT_TRUE(queue.takeReports().empty()) << "at the bound, not past it";
    queue.fromClient(1, "K\x02", 2);
    const std::vector<Report> letGo{{Kind::Overflow, 1}};
    EXPECT_EQ(queue.takeReports(), letGo);
    EXPECT_EQ(queue.pendingFrames(1), 0);
    EXPECT_EQ(queue.attachedClients(), 1);
    queue.received("\x04\x15#", 10);
    EXPECT_EQ(queue.takeLine(), "") << "nothing of the client let go reaches the line";
}

// A slew, 32 polls and the zero rate: the stop is never dropped. The client is let go
// through the departure path: in one write, nothing of it has reached the line; with the
// slew on the line already, the slew gets the stop the client would have sent.
TEST(LineQueue, AStopIsNeverDroppedByTheBound) {
    const QByteArray slew = fixed(16, 36, 9);
    const QByteArray polls = QByteArray(LineQueue::kMaxPendingFrames, 'Z');
    {
        LineQueue queue;
        queue.clientArrived(1);
        queue.fromClient(1, slew + polls + kAzimuthFixedStop, 0);
        EXPECT_EQ(hex(queue.takeLine()), "");
        const std::vector<Report> said{{Kind::Overflow, 1}};
        EXPECT_EQ(queue.takeReports(), said);
        EXPECT_FALSE(queue.clientSlewMayRun());
    }
    {
        LineQueue queue;
        queue.clientArrived(1);
        queue.fromClient(1, slew, 0);
        EXPECT_EQ(hex(queue.takeLine()), hex(slew));
        queue.received("#", 5);
        queue.fromClient(1, "Z" + polls + kAzimuthFixedStop, 10);
        EXPECT_EQ(hex(queue.takeLine()), hex(kAzimuthFixedStop))
            << "its frames waiting went with it; its stop did not";
        const std::vector<Report> said{{Kind::Overflow, 1}, {Kind::LeftSlewing, 1}};
        EXPECT_EQ(queue.takeReports(), said);
        EXPECT_FALSE(queue.clientSlewMayRun());
    }
}

// A poll waiting behind a client's frame is not asked again: the poll looks before it
// asks, and a burst of the same request would only pile up answers.
TEST(LineQueue, KnowsWhatOfTheProgramsWaits) {
    // holds is true only for a frame kept back behind a client's unanswered one, and it compares
    // the frame itself: a waiting "Z" says nothing about "E". Once the answer is complete, "Z"
    // moves on to the bytes for the port and is no longer held, even though the port has not taken
    // it.
    LineQueue queue;
    queue.clientArrived(1);
    queue.fromClient(1, "e", 0);
    EXPECT_EQ(queue.takeLine(), "e");
    EXPECT_FALSE(queue.holds("Z"));
    queue.own("Z", 1);
    EXPECT_TRUE(queue.holds("Z"));
    EXPECT_FALSE(queue.holds("E"));
    queue.received("12345678,9ABCDEF0#", 10);
    // Free to go, only the port has not taken it: a stuck line must still show as one.
    EXPECT_EQ(queue.unwritten(), "Z");
    EXPECT_FALSE(queue.holds("Z"));
}

TEST(LineQueue, ClientBytesNeverReachTheProgram) {
    // The queue lets the client go by itself here, with no call to clientLeft. The answer to "E"
    // is still owed, so its ten bytes are read and discarded, and after them the pass-through is
    // back.
    LineQueue queue;
    queue.clientArrived(1);
    queue.fromClient(1, "E", 0);
    EXPECT_EQ(queue.takeLine(), "E");
    // An answer echoed back: its first digit starts no frame, and the client goes.
    queue.fromClient(1, "1234,5678#", 1);
    const std::vector<Report> garbage{{Kind::Garbage, 1, "1234,5678#"}};
    EXPECT_EQ(queue.takeReports(), garbage);
    queue.received(kPosition, 10);
    EXPECT_EQ(queue.takeProgramReplies(), "") << "the answer of a client that left is nobody's";
    EXPECT_TRUE(queue.takeClientReplies().empty());
    EXPECT_TRUE(queue.passThrough());
}

// The second round of sharing: each case left a telescope moving or handed a program bytes
// that were not its answer.
TEST(LineQueue, NoSlewOutlivesItsProgramNoAnswerReachesTheWrongOne) {
    const QByteArray kFixedRight4 = fixed(0x10, 0x24, 9);
    const Script scripts[] = {
        {"a slew, M, then the client leaves: its stop is sent",
         {
             arrive(1),
             client(1, kFixedRight4, 0).sends(kFixedRight4),
             rx("#", 5).toClient(1, "#"),
             client(1, "M", 6).sends("M"),
             rx("#", 10).toClient(1, "#"),
             leave(1, 20).sends(kAzimuthFixedStop).reports_(Kind::LeftSlewing, 1),
         }},
        {"a slew, another's GOTO, then the slewing client leaves: the GOTO is not cancelled",
         {
             arrive(1),
             arrive(2),
             client(1, kFixedRight4, 0).sends(kFixedRight4),
             rx("#", 5).toClient(1, "#"),
             client(2, "B0000,2000", 6).sends("B0000,2000"),
             rx("#", 10).toClient(2, "#"),
             leave(1, 20),
         }},
        {"clients take turns: a second frame waits while another client's waits",
         {
             arrive(1),
             arrive(2),
             arrive(3),
             client(1, "VmE", 0).sends("V"),
             client(2, "Z", 1),
             client(3, "e", 2),
             rx("\x04\x15#", 10).sends("Z").toClient(1, "\x04\x15#"),
             rx(kPosition, 20).sends("e").toClient(2, kPosition),
             rx("12345678,9ABCDEF0#", 30).sends("m").toClient(3, "12345678,9ABCDEF0#"),
             rx("\x0B#", 40).sends("E").toClient(1, "\x0B#"),
         }},
        {"a client's stop goes ahead of every other client's frame, at once",
         {
             arrive(1),
             arrive(2),
             client(2, "VVVV", 0).sends("V"),
             client(1, kFixedRight4, 1),
             rx("\x04\x15#", 10).sends(kFixedRight4).toClient(2, "\x04\x15#"),
             rx("#", 20).sends("V").toClient(1, "#"),
             client(1, kAzimuthFixedStop, 21).sends(kAzimuthFixedStop),
             rx("\x04\x15#"
                "#",
                30)
                 .sends("V")
                 .toClient(2, "\x04\x15#")
                 .toClient(1, "#"),
         }},
        {"a client's stop behind its own frames: it has the next turn, behind nothing else",
         {
             arrive(1),
             arrive(2),
             client(2, "VVV", 0).sends("V"),
             client(1, "E" + kAltitudeFixedStop, 1),
             rx("\x04\x15#", 10).sends("E" + kAltitudeFixedStop).toClient(2, "\x04\x15#"),
             rx(kPosition + "#", 20).sends("V").toClient(1, kPosition + "#"),
         }},
        {"e given up, then a program's E: it gets its own answer, not Caelidor's",
         {
             arrive(1),
             arrive(2),
             client(1, "e", 0).sends("e"),
             tick(3500).reports_(Kind::ReplyLost, 1).sends(kEcho1),
             client(2, "E", 3510),
             own("Z", 3520),
             rx("12345678,9ABCDEF0#", 3650),
             rx(kEchoed1, 3660).sends("Z"),
             rx("8007,2000#", 3800).toProgram("8007,2000#").sends("E"),
             rx("1234,5678#", 3950).toClient(2, "1234,5678#"),
         }},
        {"no echo in time: the line is stuck, stops still go, another echo is tried",
         {
             arrive(1),
             client(1, "V", 0).sends("V"),
             tick(3500).reports_(Kind::ReplyLost, 1).sends(kEcho1).next(7000),
             own("Z", 3600),
             tick(7000).reports_(Kind::Stuck, -1).sends(kEcho2).next(10500),
             // The program's poll held back goes with its stop, ahead of it.
             stop(kStop, 7100).sends("Z" + kStop),
             tick(10500).sends(bytes({0x4B, 0xFC})),
             rx(bytes({0xFC, 0x23}), 10600),
             own("E", 10700).sends("E"),
         }},
        {"the echo never takes a byte a client's echo used on this connection",
         {
             arrive(1),
             client(1, kEcho1, 0).sends(kEcho1),
             rx(kEchoed1, 5).toClient(1, kEchoed1),
             client(1, "V", 6).sends("V"),
             tick(3506).reports_(Kind::ReplyLost, 1).sends(kEcho2),
         }},
    };
    for (const Script& s : scripts)
        play(s);
}

// A stop goes at once, whatever answer is owed. Were the frame before it one the hand
// control ignores, the stop's answer would be counted as that frame's, and a GOTO's "#"
// and a stop's "#" cannot be told apart: the answers are held until both have come, or,
// once the first is given up, until the echo says what came.
TEST(LineQueue, AStopBehindAnIgnoredFrameIsNotItsAnswer) {
    const QByteArray kPrecise = "12345678,9ABCDEF0#";
    const Script scripts[] = {
        {"a client's GOTO ignored, Caelidor's stop behind it: its \"#\" goes to nobody",
         {
             arrive(1),
             client(1, "B1234,5678", 0).sends("B1234,5678"),
             stop(kStop, 100).sends(kStop).next(3500),
             rx("#", 110).next(3500),
             tick(3499),
             tick(3500).sends(kEcho1).next(7000),
             // One "#" before the echo's answer: the GOTO's or the stop's, nobody can say.
             rx(kEchoed1, 3510)
                 .reports_(Kind::ReplyLost, 1)
                 .reports_(Kind::ReplyLost, LineQueue::kProgram)
                 .next(std::nullopt),
             client(1, "E", 3520).sends("E"),
             rx(kPosition, 3530).toClient(1, kPosition),
         }},
        {"a client's GOTO answered, the stop behind it: each its own at once, no echo",
         {
             arrive(1),
             client(1, "B1234,5678", 0).sends("B1234,5678"),
             stop(kStop, 100).sends(kStop),
             rx("#", 110),
             rx("#", 120).toClient(1, "#").toProgram("#").next(std::nullopt),
             client(1, "E", 130).sends("E"),
         }},
        {"a client's \"e\" ignored, the stop behind it: a \"#\" begins no \"e\" answer, it is the stop's",
         {
             arrive(1),
             client(1, "e", 0).sends("e"),
             stop(kStop, 100).sends(kStop),
             rx("#", 110).toProgram("#").reports_(Kind::ReplyLost, 1).next(std::nullopt),
             client(1, "e", 120).sends("e"),
         }},
        {"Caelidor's poll ignored, a client's stop behind it: the poll's count does not take it",
         {
             arrive(1),
             client(1, kFixedRight9(), 0).sends(kFixedRight9()),
             rx("#", 5).toClient(1, "#"),
             own("Z", 10).sends("Z"),
             client(1, kAzimuthFixedStop, 20).sends(kAzimuthFixedStop),
             rx("#", 30).toClient(1, "#").reports_(Kind::ReplyLost, LineQueue::kProgram),
             own("Z", 40).sends("Z"),
             rx(kPosition, 50).toProgram(kPosition),
         }},
        {"a departed client's stop behind an ignored \"e\" of another: the \"#\" sorts them",
         {
             arrive(1),
             arrive(2),
             client(1, kFixedRight9(), 0).sends(kFixedRight9()),
             rx("#", 5).toClient(1, "#"),
             client(2, "e", 10).sends("e"),
             leave(1, 20).sends(kAzimuthFixedStop).reports_(Kind::LeftSlewing, 1),
             rx("#", 30).reports_(Kind::ReplyLost, 2),
             client(2, "e", 40).sends("e"),
             rx(kPrecise, 50).toClient(2, kPrecise),
         }},
    };
    for (const Script& s : scripts)
        play(s);
}

// Found by the line-queue fuzz target's hand-control model.
TEST(LineQueue, FoundByTheHandControlModel) {
    const QByteArray kFixedRight4 = fixed(0x10, 0x24, 9);
    const Script scripts[] = {
        {"a slew and its stop in one write, the line free: the stop never goes first",
         {
             arrive(1),
             client(1, kFixedRight4 + kAzimuthFixedStop, 0).sends(kFixedRight4 + kAzimuthFixedStop),
             rx("##", 5).toClient(1, "##"),
         }},
        {"a departed client's answer given up, Caelidor alone: the echo first, the late "
         "answer to nobody",
         {
             arrive(1),
             client(1, "Z", 0).sends("Z"),
             leave(1, 100),
             tick(3600).sends(kEcho1),
             own("E", 3700),
             rx("8007,2000#", 3800),
             rx(kEchoed1, 3810).sends("E"),
             rx(kPosition, 3900).toProgram(kPosition),
         }},
        {"an echo lost, Caelidor alone: its late answer to nobody, another echo",
         {
             arrive(1),
             client(1, "V", 0).sends("V"),
             tick(3500).reports_(Kind::ReplyLost, 1).sends(kEcho1),
             leave(1, 3600),
             tick(7000).reports_(Kind::Stuck, -1).sends(kEcho2),
             rx(kEchoed1, 7100),
             rx(kEchoed2, 7110),
             own("Z", 7200).sends("Z"),
             rx(kPosition, 7300).toProgram(kPosition),
         }},
    };
    for (const Script& s : scripts)
        play(s);
}

// A write that failed or timed out may have put any of its bytes on the line: a slew in it
// may run, a stop in it is not known to have stopped anything.
TEST(LineQueue, UnknownIsNotStopped) {
    LineQueue queue;
    queue.clientArrived(1);
    queue.clientArrived(2);
    const QByteArray slew = fixed(0x11, 0x24, 9);
    queue.fromClient(1, slew, 0);
    queue.wroteUnknown(1);
    EXPECT_TRUE(queue.clientSlewMayRun()) << "a slew handed to a failed write may have started";
    // Its own zero rate, lost in a failed write too: the slew may still run.
    // The line is out of step: an echo waits, behind any stop.
    EXPECT_EQ(hex(queue.unwritten()), hex(kEcho1));
    queue.fromClient(1, kAltitudeFixedStop, 2);
    EXPECT_EQ(hex(queue.unwritten()), hex(kAltitudeFixedStop + kEcho1));
    queue.wroteUnknown(3);
    EXPECT_TRUE(queue.clientSlewMayRun()) << "a stop that may not have left ends nothing";
    // The stop sent for it when it leaves, lost too: it is owed again at closing. An echo
    // that may have reached the line has used its byte.
    queue.clientLeft(1, 4);
    EXPECT_EQ(hex(queue.unwritten()), hex(kAltitudeFixedStop + kEcho2));
    queue.wroteUnknown(5);
    EXPECT_TRUE(queue.clientSlewMayRun());
    queue.takeReports();
    queue.closing(6);
    EXPECT_EQ(hex(queue.takeLine()), hex(kAltitudeFixedStop + bytes({0x4B, 0xFC})));
    EXPECT_FALSE(queue.clientSlewMayRun()) << "once a stop has really been written";
}

namespace {

// A hand control that answers every frame this late, one after the other, for a queue that
// has the line to itself: the scheduler's figures without a port or a clock.
struct LateHandControl {
    Millis late;
    std::deque<std::pair<Millis, QByteArray>> answers;
    QByteArray frame;

    void read(const QByteArray& bytes, Millis now) {
        for (const char c : bytes) {
            frame += c;
            if (frame.size() < frameKind(frame[0])->length) continue;
            const int length = *replyLength(std::string_view(frame.constData(), frame.size()));
            QByteArray answer =
                frame[0] == 'K' ? frame.sliced(1) + "#" : QByteArray(length - 1, '0') + "#";
            const Millis after = answers.empty() ? now : std::max(now, answers.back().first);
            answers.push_back({after + late, answer});
            frame.clear();
        }
    }
    QByteArray due(Millis now) {
        QByteArray bytes;
        while (!answers.empty() && answers.front().first <= now) {
            bytes += answers.front().second;
            answers.pop_front();
        }
        return bytes;
    }
};

} // namespace

// Four watchers keep 32 reads each waiting, the hand control answers 300 ms late: a moving
// client's zero rate reaches the line within 1.5 s of being sent, and Caelidor's polls wait
// behind at most one other frame.
TEST(LineQueue, AStopOvertakesFloodingWatchers) {
    const QByteArray versionRead = bytes({0x50, 0x01, 0x10, 0xFE, 0, 0, 0, 0x02});
    const QByteArray slew = fixed(0x10, 0x24, 9);
    std::vector<Millis> delays;
    Millis worstPoll = 0;
    for (int trial = 0; trial < 9; ++trial) {
        LineQueue queue;
        LateHandControl hand{300};
        for (int w = 1; w <= 4; ++w)
            queue.clientArrived(w, true);
        queue.clientArrived(5);
        const Millis stopAt = 2000 + trial * 777;
        std::optional<Millis> stopOnLine;
        Millis pollAt = -1;
        for (Millis now = 0; now < stopAt + 5000 && !stopOnLine; ++now) {
            if (now % 100 == 0)
                for (int w = 1; w <= 4; ++w)
                    for (int n = queue.pendingFrames(w); n < LineQueue::kMaxPendingFrames; ++n)
                        queue.fromClient(w, versionRead, now);
            if (now == 1) queue.fromClient(5, slew, now);
            if (now == stopAt) queue.fromClient(5, kAzimuthFixedStop, now);
            if (now % 500 == 0) {
                if (!queue.holds("Z")) queue.own("Z", now);
                if (pollAt < 0) pollAt = now;
            }
            queue.received(hand.due(now), now);
            queue.tick(now);
            const QByteArray line = queue.takeLine();
            if (pollAt >= 0 && line.contains('Z')) {
                worstPoll = std::max(worstPoll, now - pollAt);
                pollAt = -1;
            }
            if (now >= stopAt && line.contains(kAzimuthFixedStop)) stopOnLine = now;
            hand.read(line, now);
            queue.takeClientReplies();
            queue.takeProgramReplies();
            EXPECT_TRUE(queue.takeReports().empty()) << "trial " << trial;
        }
        ASSERT_TRUE(stopOnLine) << "trial " << trial;
        delays.push_back(*stopOnLine - stopAt);
    }
    std::sort(delays.begin(), delays.end());
    std::printf("stop behind four flooding watchers, hand control 300 ms late: median %lld ms, "
                "worst %lld ms; Caelidor's poll waited at most %lld ms\n",
                qlonglong(delays[delays.size() / 2]), qlonglong(delays.back()),
                qlonglong(worstPoll));
    EXPECT_LE(delays.back(), 1500);
    // Behind one watcher's frame: its answer, 300 ms late, and a little more.
    EXPECT_LE(worstPoll, 2 * 300 + 50);
}

// A client sends thousands of zero rates while the port takes nothing, the user's stop
// comes last: it waits behind at most one of them, and the client still reads one "#"
// for each of its stops.
TEST(LineQueue, AFloodOfStopsCostsNothing) {
    for (const int flood : {2048, 12288}) {
        LineQueue queue;
        queue.clientArrived(1);
        QByteArray chunk;
        for (int i = 0; i < 64; ++i)
            chunk += kAltitudeFixedStop;
        for (int sent = 0; sent < flood; sent += 64) {
            queue.fromClient(1, chunk, sent / 64);
            ASSERT_LE(queue.unwritten().size(), kAltitudeFixedStop.size())
                << "after " << sent << " stops: one waits, of each kind";
        }
        queue.stop(kStop, 500);
        const QByteArray line = queue.unwritten();
        EXPECT_EQ(hex(line.first(kStop.size())), hex(kStop)) << "the user's stop goes first";
        EXPECT_EQ(line.size(), kStop.size() + kAltitudeFixedStop.size());
        EXPECT_EQ(hex(queue.takeLine()), hex(kStop + kAltitudeFixedStop));
        queue.received("##", 510);
        const std::vector<ClientReply> replies = queue.takeClientReplies();
        qsizetype got = 0;
        for (const ClientReply& reply : replies) {
            EXPECT_EQ(reply.client, 1);
            EXPECT_EQ(reply.bytes, QByteArray(reply.bytes.size(), '#'));
            got += reply.bytes.size();
        }
        EXPECT_EQ(got, flood) << "one answer per stop sent";
        EXPECT_TRUE(queue.takeReports().empty());
    }
}

// Stops of one kind among others merge; a slew between two stops keeps both (a slew must
// never lose its stop), and answers come in the client's order.
TEST(LineQueue, AStopReplacesOnlyTheWaitingOneOfItsKind) {
    const QByteArray slew = fixed(0x11, 0x24, 9);
    LineQueue queue;
    queue.clientArrived(1);
    queue.clientArrived(2);
    queue.fromClient(2, "E", 0); // holds the line: client 1's frames wait
    EXPECT_EQ(queue.takeLine(), "E");
    queue.fromClient(1, "V" + kAltitudeFixedStop + kAzimuthFixedStop + kAltitudeFixedStop + slew +
                            kAltitudeFixedStop,
                     1);
    EXPECT_EQ(queue.pendingFrames(1), 5) << "V, azimuth stop, altitude stop, slew, altitude stop";
    queue.received("1234,5678#", 2);
    EXPECT_EQ(text(queue.takeClientReplies()), text({{2, "1234,5678#"}}));
    // A stop at the head of its client's frames goes at once, the client's frames before it
    // ahead of it.
    EXPECT_EQ(hex(queue.takeLine()), hex("V" + kAzimuthFixedStop + kAltitudeFixedStop));
    queue.received(bytes({0x04, 0x15, 0x23}) + "##", 3);
    EXPECT_EQ(hex(queue.takeLine()), hex(slew + kAltitudeFixedStop));
    queue.received("##", 5);
    EXPECT_EQ(text(queue.takeClientReplies()),
              text({{1, bytes({0x04, 0x15, 0x23}) + "###"}, {1, "##"}}))
        << "the altitude stop answers for the two before the slew";
}

// Past the bound of answers one merged stop may carry, the client is let go through the
// departure path: its slew still gets its stop.
TEST(LineQueue, AFloodPastTheBoundIsLetGoWithItsStop) {
    const QByteArray slew = fixed(0x11, 0x24, 9);
    LineQueue queue;
    queue.clientArrived(1);
    queue.fromClient(1, slew, 0);
    EXPECT_EQ(hex(queue.takeLine()), hex(slew));
    queue.received("#", 1);
    queue.takeClientReplies();
    QByteArray chunk;
    for (int i = 0; i < 1024; ++i)
        chunk += kAltitudeFixedStop;
    const int rounds = LineQueue::kMaxStopAnswers / 1024 + 1;
    for (int i = 0; i < rounds && queue.attachedClients() == 1; ++i)
        queue.fromClient(1, chunk, 2);
    EXPECT_EQ(queue.attachedClients(), 0);
    const std::vector<Report> said{{Kind::Overflow, 1}, {Kind::LeftSlewing, 1}};
    EXPECT_EQ(queue.takeReports(), said);
    EXPECT_EQ(hex(queue.takeLine()), hex(kAltitudeFixedStop)) << "the stop goes out for it";
}

// At 960 bytes a second, three clients polling and one flooding stops: the port is never
// handed more than one frame and one stop beyond what has left the line (the test's own
// reckoning), and the user's stop is on the line within the time of those two.
TEST(LineQueue, TheLineIsFedAtItsOwnSpeed) {
    constexpr double kBytesPerMs = 0.96;
    std::vector<Millis> delays;
    for (int trial = 0; trial < 7; ++trial) {
        LineQueue queue;
        queue.setLineRate(960);
        LateHandControl hand{2};
        for (int c = 1; c <= 4; ++c)
            queue.clientArrived(c);
        QByteArray onLine; // handed, not yet left, by the test's reckoning
        double leaving = 0;
        qsizetype worst = 0;
        const Millis stopAt = 1000 + trial * 131;
        std::optional<Millis> stopHanded;
        for (Millis now = 0; now < 3000; ++now) {
            leaving += kBytesPerMs;
            const qsizetype gone = std::min(onLine.size(), qsizetype(leaving));
            leaving -= double(gone);
            if (onLine.isEmpty()) leaving = 0;
            hand.read(onLine.first(gone), now);
            onLine.remove(0, gone);
            queue.received(hand.due(now), now);
            if (now % 50 == 0)
                for (int c = 1; c <= 3; ++c)
                    if (queue.pendingFrames(c) < 4) queue.fromClient(c, "e", now);
            if (now % 3 == 0) queue.fromClient(4, kAltitudeFixedStop + kAzimuthFixedStop, now);
            if (now == stopAt) queue.stop(kStop, now);
            queue.tick(now);
            const QByteArray handed = queue.writable(now);
            if (now >= stopAt && !stopHanded && handed.contains(kStop)) stopHanded = now;
            queue.wrote(handed.size(), now);
            onLine += handed;
            worst = std::max(worst, onLine.size());
            queue.takeClientReplies();
            queue.takeProgramReplies();
            queue.takeReports();
        }
        EXPECT_LE(worst, 18 + 8 + 1) << "trial " << trial;
        ASSERT_TRUE(stopHanded) << "trial " << trial;
        delays.push_back(*stopHanded - stopAt);
    }
    std::sort(delays.begin(), delays.end());
    std::printf("user's stop behind three polling clients and a flood of stops at 960 bytes/s: "
                "median %lld ms, worst %lld ms\n",
                qlonglong(delays[delays.size() / 2]), qlonglong(delays.back()));
    EXPECT_LE(delays.back(), 30);
}

// A steady stream of a client's stops, each answered after the next is sent, so that one
// stop's answer is always owed: Caelidor's frames go behind them when no answer of theirs
// can begin with "#" (a stop ignored then shows), and only then.
TEST(LineQueue, AStreamOfStopsHoldsNothingBack) {
    const Script scripts[] = {
        {"a position poll goes behind a stop owed, the stops go on around it",
         {
             arrive(1),
             client(1, kAltitudeFixedStop, 0).sends(kAltitudeFixedStop),
             own("Z", 50).sends("Z"),
             client(1, kAltitudeFixedStop, 100).sends(kAltitudeFixedStop),
             rx("#", 110).toClient(1, "#"),
             rx(kPosition, 120).toProgram(kPosition),
             own("Z", 150).sends("Z"),
             client(1, kAltitudeFixedStop, 200).sends(kAltitudeFixedStop),
             rx("#", 210).toClient(1, "#"),
             rx(kPosition, 220).toProgram(kPosition),
             rx("#", 230).toClient(1, "#").next(std::nullopt),
         }},
        {"the stop ignored: the position's first byte in its place puts the line out of step",
         {
             arrive(1),
             client(1, kAltitudeFixedStop, 0).sends(kAltitudeFixedStop),
             own("Z", 50).sends("Z"),
             rx(kPosition, 60).sends(kEcho1),
             rx(kEchoed1, 70),
             own("Z", 80).sends("Z"),
             rx(kPosition, 90).toProgram(kPosition),
         }},
        {"the poll ignored: the stop's \"#\" cannot begin a position, it is the stop's",
         {
             arrive(1),
             client(1, kAltitudeFixedStop, 0).sends(kAltitudeFixedStop),
             own("Z", 50).sends("Z"),
             client(1, kAltitudeFixedStop, 60).sends(kAltitudeFixedStop),
             rx("#", 70).toClient(1, "#"),
             rx("#", 80).toClient(1, "#").reports_(Kind::ReplyLost, LineQueue::kProgram).next(std::nullopt),
         }},
        {"a frame answered \"#\" alone waits: its \"#\" and the stop's could be either's",
         {
             arrive(1),
             client(1, kAltitudeFixedStop, 0).sends(kAltitudeFixedStop),
             own("M", 50),
             rx("#", 60).toClient(1, "#").sends("M"),
         }},
    };
    for (const Script& s : scripts)
        play(s);
}

// A frame's answer clock starts when its last byte has left the line: 18 bytes at 960
// bytes a second leave 19 ms after they are handed, and the give-up comes 3.5 s after that.
TEST(LineQueue, TheAnswerClockStartsWhenTheFrameHasLeft) {
    LineQueue queue;
    queue.setLineRate(960);
    queue.clientArrived(1);
    const QByteArray gotoFrame = "r12AB0000,40000000";
    queue.fromClient(1, gotoFrame, 100);
    EXPECT_EQ(queue.writable(100), gotoFrame);
    queue.wrote(gotoFrame.size(), 100);
    EXPECT_EQ(queue.nextDeadline(), std::optional<Millis>(100 + 19 + 3500));
    queue.tick(100 + 19 + 3499);
    EXPECT_TRUE(queue.takeReports().empty());
    queue.tick(100 + 19 + 3500);
    const std::vector<Report> lost{{Kind::ReplyLost, 1}};
    EXPECT_EQ(queue.takeReports(), lost);
}

// A GOTO ends by itself: it runs on after its program leaves, and the log says so; not
// once another GOTO or a cancel has followed it.
TEST(LineQueue, AGotoRunsOnAfterItsProgramLeaves) {
    const QByteArray gotoFrame = "R12AB,4000";
    for (const QByteArray& after : {QByteArray(), QByteArray("M"), QByteArray("R0000,0000")}) {
        LineQueue queue;
        queue.clientArrived(1);
        queue.fromClient(1, gotoFrame, 0);
        EXPECT_EQ(queue.takeLine(), gotoFrame);
        queue.received("#", 1);
        if (!after.isEmpty()) {
            queue.own(after, 2);
            EXPECT_EQ(queue.takeLine(), after);
            queue.received("#", 3);
        }
        queue.takeClientReplies();
        queue.clientLeft(1, 4);
        EXPECT_EQ(queue.takeLine(), "") << "nothing stops a GOTO for it";
        const std::vector<Report> said =
            after.isEmpty() ? std::vector<Report>{{Kind::LeftGoing, 1}} : std::vector<Report>{};
        EXPECT_EQ(queue.takeReports(), said) << after.constData();
    }
}

// The gate declines client 1's moves: each declined frame is answered "#" in that client's
// order, behind the answers of its earlier frames, with nothing on the line; its stops
// still go at once, and other clients' moves pass.
TEST(LineQueue, ADeclinedFrameIsAnsweredInItsProgramsOrder) {
    const QByteArray gotoFrame = "R12AB,4000";
    const QByteArray position = "12345678,9ABCDEF0#";
    const QByteArray slew = kFixedRight9();
    const Script scripts[] = {
        {"a declined GOTO behind a read of its own: its \"#\" after the read's answer",
         {
             version(4, 10),
             arrive(1),
             client(1, "e" + gotoFrame, 0).sends("e").reports_(Kind::Declined, 1, gotoFrame),
             rx(position.first(9), 10),
             rx(position.sliced(9), 20).toClient(1, position).toClient(1, "#"),
             tick(4000).next(std::nullopt),
         }},
        {"a declined slew with the line free: answered at once, nothing sent",
         {
             version(4, 10),
             arrive(1),
             client(1, slew, 0).toClient(1, "#").reports_(Kind::Declined, 1, slew).next(std::nullopt),
         }},
        {"a declined GOTO, then a read: the read goes out, each answer in order",
         {
             version(4, 10),
             arrive(1),
             client(1, gotoFrame + "e", 0).sends("e").toClient(1, "#").reports_(Kind::Declined, 1,
                                                                                   gotoFrame),
             rx(position, 10).toClient(1, position),
         }},
        {"the stop behind a declined slew goes at once, behind the read before it",
         {
             version(4, 10),
             arrive(1),
             client(1, "e" + slew + kAzimuthFixedStop, 0)
                 .sends("e" + kAzimuthFixedStop)
                 .reports_(Kind::Declined, 1, slew),
             rx(position + "#", 10).toClient(1, position + "#").toClient(1, "#"),
         }},
        {"another program's GOTO passes, its answer its own",
         {
             version(4, 10),
             arrive(1),
             arrive(2),
             client(2, gotoFrame, 0).sends(gotoFrame),
             client(1, gotoFrame, 1).toClient(1, "#").reports_(Kind::Declined, 1, gotoFrame),
             rx("#", 10).toClient(2, "#"),
         }},
    };
    // A gate as the Sun guard is: client 1's moves declined, every stop let through.
    std::vector<QByteArray> asked;
    const LineQueue::Gate gate = [&asked](int client, const QByteArray& frame) {
        asked.push_back(frame);
        const bool stop = frame.startsWith("\x50\x02") && frame.endsWith(QByteArray(4, '\0'));
        return client == 1 && !stop ? line::Verdict::decline("a test") : line::Verdict::pass();
    };
    for (const Script& script : scripts)
        play(script, gate);
    // Reads are never put to the gate; moves and stops are.
    const QByteArray stop = bytes({0x50, 0x02, 0x10, 0x24, 0, 0, 0, 0});
    const std::vector<QByteArray> acting{gotoFrame, slew, gotoFrame, slew, stop, gotoFrame, gotoFrame};
    EXPECT_EQ(asked, acting);
}

// A departed program's stop in a write that failed or timed out is owed until a write
// known to have left the line carries it: over an hour of ticks on a port that fails every
// write, then one that works.
TEST(LineQueue, ADepartedProgramsLostStopIsOwedForEver) {
    struct Case {
        const char* name;
        QByteArray start;
        QByteArray stop;
        qsizetype partly; // bytes of the stop the port took before failing
    };
    const Case cases[] = {
        {"fixed slew", fixed(0x11, 0x24, 9), kAltitudeFixedStop, 0},
        {"variable slew", variable(0x10, 0x06, 0x10, 0x00), kAzimuthVariableStop, 0},
        {"motor GOTO", bytes({0x50, 0x04, 0x10, 0x02, 0x12, 0x34, 0x56, 0x00}), kAzimuthFixedStop, 0},
        {"fixed slew, the stop cut short", fixed(0x11, 0x24, 9), kAltitudeFixedStop, 3},
    };
    for (const Case& c : cases) {
        LineQueue queue;
        queue.setVersion(Version{4, 10});
        queue.clientArrived(1);
        queue.fromClient(1, c.start, 0);
        EXPECT_EQ(hex(queue.takeLine()), hex(c.start)) << c.name;
        queue.received("#", 1);
        queue.clientLeft(1, 2);
        for (Millis now = 3; now < 3600 * 1000; now += 1000) {
            queue.tick(now);
            ASSERT_TRUE(queue.unwritten().contains(c.stop)) << c.name << " at " << now;
            if (now == 3 && c.partly > 0) queue.wrote(c.partly, now);
            queue.wroteUnknown(now);
            ASSERT_TRUE(queue.clientSlewMayRun()) << c.name << " at " << now;
        }
        queue.tick(3600 * 1000);
        EXPECT_TRUE(queue.takeLine().contains(c.stop)) << c.name;
        EXPECT_FALSE(queue.clientSlewMayRun()) << c.name << ": once written";
    }
}

// A watcher sends `K` with each byte (each answered), then a frame the hand control does
// not answer: its `K`s have taken no byte from the resync, the echo goes and puts the line
// back in step, and stays possible after the watcher leaves.
TEST(LineQueue, AWatchersEchoesTakeNothingFromTheResync) {
    LineQueue queue;
    queue.setVersion(Version{4, 10});
    queue.clientArrived(1, true);
    queue.clientArrived(2);
    Millis now = 0;
    for (int b = 0; b < 256; ++b, now += 2) {
        const QByteArray k = QByteArray("K") + char(b);
        queue.fromClient(1, k, now);
        ASSERT_EQ(hex(queue.takeLine()), hex(k)) << b;
        queue.received(QByteArray(1, char(b)) + "#", now + 1);
        ASSERT_EQ(text(queue.takeClientReplies()), text({{1, QByteArray(1, char(b)) + "#"}})) << b;
    }
    queue.fromClient(1, "e", now);
    EXPECT_EQ(queue.takeLine(), "e");
    queue.clientLeft(1, now + 1);
    queue.tick(now + 3500);
    queue.takeReports();
    const QByteArray echo = queue.takeLine();
    ASSERT_EQ(echo.size(), 2) << "an echo, not a stuck line";
    EXPECT_EQ(echo[0], 'K');
    queue.received(echo.sliced(1) + "#", now + 3510);
    queue.fromClient(2, "V", now + 3511);
    EXPECT_EQ(queue.takeLine(), "V") << "in step again";
    EXPECT_FALSE(queue.stuck());
}

// A motor's "slew done?" answered after its give-up: its late FF "#" is not taken for the
// echo's answer (bytes a whole short answer can be are the echo's last choice), and the
// echo's own answer goes to nobody: the next client frame gets its own answer.
TEST(LineQueue, ALateSlewDoneIsNotTheEchosAnswer) {
    const QByteArray slewDone = bytes({0x50, 0x01, 0x10, 0x13, 0, 0, 0, 0x01});
    const Script script{
        "a late FF # before the echo's answer",
        {
            arrive(1),
            arrive(2),
            client(1, slewDone, 0).sends(slewDone),
            tick(3500).sends(kEcho1).reports_(Kind::ReplyLost, 1),
            client(2, "J", 3501),
            rx(bytes({0xFF, 0x23}), 4000),
            rx(kEchoed1, 4010).sends("J"),
            rx(bytes({0x01, 0x23}), 4020).toClient(2, bytes({0x01, 0x23})),
        }};
    play(script);
}
