#include "link/LineQueue.h"
#include "tests/support/Helpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace caelidor;

namespace {

using Millis = LineQueue::Millis;
using Kind = LineQueue::Report::Kind;
using Report = LineQueue::Report;
using ClientReply = LineQueue::ClientReply;

enum class Do { Own, FromClient, Received, Tick, Arrive, Leave, Closing, Close };

// One call into the queue and everything that must come out of it, nothing more.
struct Step {
    Do action = Do::Tick;
    int client = 0;
    QByteArray input;
    Millis at = 0;

    QByteArray line;
    QByteArray program;
    std::vector<ClientReply> clients;
    std::vector<Report> reports;
    bool leftWithSlew = false;
    bool checkDeadline = false;
    std::optional<Millis> deadline;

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
    Step reports_(Kind kind, int owner) const {
        Step s = *this;
        s.reports.push_back({kind, owner});
        return s;
    }
    Step slewWasRunning() const {
        Step s = *this;
        s.leftWithSlew = true;
        return s;
    }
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

std::string hex(const QByteArray& b) {
    return b.toHex(' ').toStdString();
}

std::string text(const std::vector<ClientReply>& replies) {
    std::string s;
    for (const ClientReply& r : replies)
        s += "[" + std::to_string(r.client) + ": " + hex(r.bytes) + "]";
    return s;
}

std::string text(const std::vector<Report>& reports) {
    std::string s;
    for (const Report& r : reports)
        s += "[kind " + std::to_string(int(r.kind)) + " owner " + std::to_string(r.owner) + "]";
    return s;
}

void play(const Script& script) {
    LineQueue queue;
    int index = 0;
    for (const Step& step : script.steps) {
        const std::string where = std::string(script.name) + ", step " + std::to_string(index++);
        bool leftWithSlew = false;
        switch (step.action) {
        case Do::Own:
            queue.own(step.input, step.at);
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
        case Do::Leave:
            leftWithSlew = queue.clientLeft(step.client, step.at);
            break;
        case Do::Closing:
            queue.closing(step.at);
            break;
        case Do::Close:
            queue.lineClosed();
            break;
        }
        EXPECT_EQ(hex(queue.takeLine()), hex(step.line)) << where << ": line";
        EXPECT_EQ(hex(queue.takeProgramReplies()), hex(step.program)) << where << ": program";
        EXPECT_EQ(text(queue.takeClientReplies()), text(step.clients)) << where << ": clients";
        EXPECT_EQ(text(queue.takeReports()), text(step.reports)) << where << ": reports";
        EXPECT_EQ(leftWithSlew, step.leftWithSlew) << where << ": slew left running";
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
        {"program stop while a client frame is on the line goes right after its reply",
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
             rx(kLocation.first(2), 10).toClient(1, kLocation.first(2)),
             rx(kLocation.sliced(2, 6), 15).toClient(1, kLocation.sliced(2, 6)),
             rx(kLocation.sliced(8), 20).sends("Z").toClient(1, kLocation.sliced(8)),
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
             rx("12", 5).toClient(1, "12"),
             rx("34,56", 7).toClient(1, "34,56"),
             rx("78", 9).toClient(1, "78"),
             rx("#", 11).sends("V").toClient(1, "#"),
         }},
        {"a client frame split over several reads waits for its rest",
         {
             arrive(1),
             client(1, "B12", 0).next(std::nullopt),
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
        {"bytes nobody asked for go to the program",
         {
             arrive(1),
             rx("xy#", 0).toProgram("xy#"),
             client(1, "V", 1).sends("V"),
             rx("\x04\x15#zz", 9).toClient(1, "\x04\x15#").toProgram("zz"),
         }},
        {"garbage is dropped and reported once per client",
         {
             arrive(1),
             arrive(2),
             client(1, "!Z", 0).sends("Z").reports_(Kind::Garbage, 1),
             client(1, bytes({0x01, 0x23, 0xFF}), 1),
             client(2, "?", 2).reports_(Kind::Garbage, 2),
             rx(kPosition, 10).toClient(1, kPosition),
             client(1, "!V", 11).sends("V"),
         }},
        {"a lost answer: given up at 3.5 s, line quiet 100 ms, then the next frame",
         {
             arrive(1),
             client(1, "Vm", 0).sends("V").next(3500),
             tick(3499).next(3500),
             tick(3500).reports_(Kind::ReplyLost, 1).next(3600),
             rx("\x04\x15#", 3550).next(3650),
             tick(3649).next(3650),
             tick(3650).sends("m").next(7150),
             rx("\x0B#", 3660).toClient(1, "\x0B#").next(std::nullopt),
         }},
        {"the program's stop goes out during a resync, its answer dropped with the rest",
         {
             arrive(1),
             client(1, "Vm", 0).sends("V"),
             own(kStop, 10),
             tick(3500).sends(kStop).reports_(Kind::ReplyLost, 1).next(3600),
             tick(3550).sends("").next(3600),
             own("Z", 3550).sends("Z").next(3650),
             rx(kPosition, 3560).next(3660),
             tick(3660).sends("m").next(7160),
         }},
        {"a late timer: bytes after the quiet are strays, then the next frame",
         {
             arrive(1),
             client(1, "VE", 0).sends("V"),
             rx("\x04", 5).toClient(1, "\x04"),
             rx("x", 4000).toProgram("x").reports_(Kind::ReplyLost, 1).sends("E"),
         }},
        {"an answer that does not end in a hash puts the line out of step",
         {
             arrive(1),
             client(1, "Vm", 0).sends("V"),
             own("Z", 2),
             rx("\x04\x15x", 10).sends("Z").toClient(1, "\x04\x15x").next(110),
             rx("#", 12).next(112),
             rx(kPosition, 30).next(130),
             tick(130).sends("m").next(3630),
             rx("\x0B#", 140).toClient(1, "\x0B#"),
         }},
        {"without clients the same answer still reaches the program whole",
         {
             own("Z", 0).sends("Z"),
             rx("1234,5678x", 10).toProgram("1234,5678x").next(110),
             rx("#1234,5678#", 12).toProgram("#1234,5678#").next(112),
             own("Z", 500).sends("Z").next(4000),
             rx(kPosition, 510).toProgram(kPosition).next(std::nullopt),
         }},
        {"a client leaving mid-answer: the rest is read for nobody",
         {
             arrive(1),
             arrive(2),
             client(1, "w", 0).sends("w"),
             client(2, "V", 1),
             rx(kLocation.first(4), 10).toClient(1, kLocation.first(4)),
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
             tick(4100).reports_(Kind::ReplyLost, LineQueue::kProgram).next(4200),
             rx(kPosition, 4150).next(4250),
             tick(4250).sends("V"),
         }},
        {"the port closing drops what is owed and queued",
         {
             arrive(1),
             client(1, "VE", 0).sends("V"),
             own("Z", 1),
             closed().next(std::nullopt),
             rx("\x04\x15#", 10).toProgram("\x04\x15#"),
             client(1, "m", 20).sends("m"),
             own("Z", 21),
             rx("\x0B#", 30).sends("Z").toClient(1, "\x0B#"),
         }},
    };
    for (const Script& s : scripts)
        play(s);
}

// With no client the queue must be invisible: the line carries the program's frames as
// they come, and every received byte, strays and late answers included, goes back.
TEST(LineQueue, WithoutClientsItIsAPassThrough) {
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
    bool anyClientSlew;
    bool client1LeftWithSlew;
};

QByteArray variable(std::uint8_t axis, std::uint8_t direction, std::uint8_t hi, std::uint8_t lo) {
    return bytes({0x50, 0x03, axis, direction, hi, lo, 0x00, 0x00});
}

QByteArray fixed(std::uint8_t axis, std::uint8_t direction, std::uint8_t rate) {
    return bytes({0x50, 0x02, axis, direction, rate, 0x00, 0x00, 0x00});
}

} // namespace

TEST(LineQueue, ClientSlewBookkeeping) {
    const SlewCase cases[] = {
        {"variable rate azimuth right", {{1, variable(16, 6, 0x00, 0x3C)}}, true, true},
        {"variable rate altitude down", {{1, variable(17, 7, 0x0F, 0x00)}}, true, true},
        {"variable then zero on that axis",
         {{1, variable(16, 6, 0x00, 0x3C)}, {1, variable(16, 6, 0x00, 0x00)}},
         false,
         false},
        {"zero on the other axis leaves it running",
         {{1, variable(16, 6, 0x00, 0x3C)}, {1, variable(17, 6, 0x00, 0x00)}},
         true,
         true},
        {"fixed rate 9", {{1, fixed(17, 36, 9)}}, true, true},
        {"fixed rate 1 then fixed zero",
         {{1, fixed(16, 37, 1)}, {1, fixed(16, 37, 0)}},
         false,
         false},
        {"fixed slew stopped by a variable zero",
         {{1, fixed(16, 36, 5)}, {1, variable(16, 7, 0x00, 0x00)}},
         false,
         false},
        {"rate 0xFFFF sets a tracking rate", {{1, variable(16, 6, 0xFF, 0xFF)}}, false, false},
        {"rate 0xFFFE sets a tracking rate", {{1, variable(16, 6, 0xFF, 0xFE)}}, false, false},
        {"rate 0xFFFD sets a tracking rate", {{1, variable(17, 7, 0xFF, 0xFD)}}, false, false},
        {"rate 0xFFFC is a slew", {{1, variable(17, 7, 0xFF, 0xFC)}}, true, true},
        {"cancel GOTO clears", {{1, variable(16, 6, 0x00, 0x3C)}, {1, "M"}}, false, false},
        {"tracking mode frame clears",
         {{1, variable(16, 6, 0x00, 0x3C)}, {1, variable(17, 6, 0x01, 0x00)}, {1, kStop}},
         false,
         false},
        {"another client's stop clears", {{1, fixed(17, 36, 9)}, {2, kStop}}, false, false},
        {"the program's release stop clears", {{1, fixed(17, 36, 9)}, {0, kStop}}, false, false},
        {"another client's slew on that axis is not client 1's",
         {{1, variable(16, 6, 0x00, 0x3C)}, {2, variable(16, 7, 0x00, 0x3C)}},
         true,
         false},
        {"the program's slew replaces a client's",
         {{1, variable(17, 6, 0x00, 0x3C)}, {0, kSlewUp60}},
         false,
         false},
        {"a guide-rate frame is no slew",
         {{1, bytes({0x50, 0x02, 0x10, 0x46, 0x40, 0, 0, 0})}},
         false,
         false},
        {"positions and GOTOs are no slew", {{1, "Z"}, {1, "B1234,5678"}}, false, false},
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
        EXPECT_EQ(queue.clientLeft(1, now), c.client1LeftWithSlew) << c.name;
        EXPECT_FALSE(queue.clientLeft(1, now)) << c.name << ": told only once";
    }
}

TEST(LineQueue, SlewFrameThatNeverWentOutLeavesNothingRunning) {
    LineQueue queue;
    queue.clientArrived(1);
    queue.clientArrived(2);
    queue.fromClient(2, "V", 0);
    queue.fromClient(1, variable(16, 6, 0x00, 0x3C), 1);
    EXPECT_EQ(queue.takeLine(), "V");
    EXPECT_FALSE(queue.clientSlewMayRun());
    EXPECT_FALSE(queue.clientLeft(1, 2));
    queue.received("\x04\x15#", 10);
    EXPECT_EQ(queue.takeLine(), "");
}

TEST(LineQueue, PendingFramesAreBounded) {
    LineQueue queue;
    queue.clientArrived(1);
    queue.clientArrived(2);
    QByteArray flood;
    for (int i = 0; i < 40; ++i)
        flood += "K\x01";
    queue.fromClient(1, flood, 0);
    EXPECT_EQ(queue.takeLine(), "K\x01"); // one on the line
    EXPECT_EQ(queue.pendingFrames(1), 32);
    EXPECT_EQ(queue.pendingFrames(2), 0);
    const std::vector<Report> once{{Kind::Overflow, 1}};
    EXPECT_EQ(queue.takeReports(), once);
    queue.fromClient(1, "K\x02", 1);
    EXPECT_TRUE(queue.takeReports().empty()) << "one report for one flood";

    queue.fromClient(2, "V", 2);
    EXPECT_EQ(queue.pendingFrames(2), 1);
    queue.received("\x01#", 10);
    EXPECT_EQ(queue.takeLine(), "K\x01");
    EXPECT_EQ(queue.pendingFrames(1), 31);
    queue.fromClient(1, "K\x03", 11);
    EXPECT_EQ(queue.pendingFrames(1), 32);
    queue.fromClient(1, "K\x04", 12);
    EXPECT_TRUE(queue.takeReports().empty()) << "still the same flood";

    // In arrival order: the rest of the flood, client 2's frame, then the late one.
    for (int i = 0; i < 32; ++i)
        queue.received("\x01#", 20 + i);
    EXPECT_EQ(queue.takeLine(), QByteArray("K\x01").repeated(31) + "V");
    EXPECT_EQ(queue.pendingFrames(1), 1);
    queue.received("\x04\x15#", 60);
    EXPECT_EQ(queue.takeLine(), "K\x03");
    EXPECT_EQ(queue.pendingFrames(1), 0);
    queue.fromClient(1, flood, 61);
    EXPECT_EQ(queue.pendingFrames(1), 32);
    EXPECT_EQ(queue.takeReports(), once) << "a new flood is reported again";
}

TEST(LineQueue, ClientBytesNeverReachTheProgram) {
    LineQueue queue;
    queue.clientArrived(1);
    queue.fromClient(1, "E", 0);
    queue.fromClient(1, "1234,5678#", 1); // "#" starts no frame; the digits are junk too
    queue.received(kPosition, 10);
    EXPECT_EQ(queue.takeProgramReplies(), "");
    EXPECT_EQ(queue.takeLine(), "E");
    const std::vector<ClientReply> toClient{{1, kPosition}};
    EXPECT_EQ(queue.takeClientReplies(), toClient);
    const std::vector<Report> garbage{{Kind::Garbage, 1}};
    EXPECT_EQ(queue.takeReports(), garbage);
}
