// The second part of the shared line's queue on its own: turns between clients, a
// client's stop ahead of every other client's frame but never ahead of its own earlier
// ones, the bound. Then the two rules the queue keeps with it: Caelidor's frames behind at
// most one other frame, the stop sent for a client that left or fell silent first.
#include "link/LineQueue.h"
#include "link/LineScheduler.h"
#include "tests/support/Helpers.h"
#include "tests/support/LineText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace caelidor;
using namespace caelidor::line_text;

namespace {

// The azimuth stop and slew differ only in their fifth byte, 0x00 against 0x09. For a client, the
// scripts queue the slew as an ordinary frame and the stops as stops; the flag tells them apart,
// not the bytes.
const QByteArray kAzimuthStop = bytes({0x50, 0x02, 0x10, 0x24, 0x00, 0x00, 0x00, 0x00});
const QByteArray kAltitudeStop = bytes({0x50, 0x03, 0x11, 0x06, 0x00, 0x00, 0x00, 0x00});
const QByteArray kAzimuthSlew = bytes({0x50, 0x02, 0x10, 0x24, 0x09, 0x00, 0x00, 0x00});
const QByteArray kTrackingStop = bytes({0x54, 0x01});

// One call and what must come of it. A client's frame is a stop when its flag says so:
// the scheduler takes the caller's word for it.
struct Step {
    // Frame, Stop and Forget read client; Frame, Stop and Own read frame; the other actions take
    // no input and leave both at their defaults.
    enum class Do { Frame, Stop, Next, Stops, Own, TakeOwn, Forget } action;
    int client = 0;
    QByteArray frame;
    // Next, Stops, TakeOwn: what comes out, "client:hex" each; Frame, Stop: "refused" or nothing.
    std::vector<std::string> out;
};

std::string tagged(int client, const QByteArray& frame) {
    return std::to_string(client) + ":" + hex(frame);
}

Step frame(int client, QByteArray f) {
    return {Step::Do::Frame, client, std::move(f), {}};
}
Step stop(int client, QByteArray f) {
    return {Step::Do::Stop, client, std::move(f), {}};
}
// The next client frame by turns: the client and the frame, or none.
Step next(int client, const QByteArray& f) {
    return {Step::Do::Next, 0, {}, {tagged(client, f)}};
}
Step none() {
    return {Step::Do::Next, 0, {}, {}};
}
Step stops(std::vector<std::pair<int, QByteArray>> taken) {
    Step s{Step::Do::Stops, 0, {}, {}};
    for (const auto& [client, f] : taken)
        s.out.push_back(tagged(client, f));
    return s;
}
Step own(QByteArray f) {
    return {Step::Do::Own, 0, std::move(f), {}};
}
// Caelidor's frames have no client, so they carry 0 here and in play; the two must agree.
Step takeOwn(std::vector<QByteArray> frames) {
    Step s{Step::Do::TakeOwn, 0, {}, {}};
    for (const QByteArray& f : frames)
        s.out.push_back(tagged(0, f));
    return s;
}
Step forget(int client) {
    return {Step::Do::Forget, client, {}, {}};
}

struct Script {
    const char* name;
    std::vector<Step> steps;
};

// Runs a script against a scheduler of its own, so no turn or waiting frame carries over from one
// script to the next. A failed step does not end the run: the later steps still play, on whatever
// state the scheduler is then in.
void play(const Script& script) {
    LineScheduler scheduler;
    int index = 0;
    for (const Step& step : script.steps) {
        const std::string where = std::string(script.name) + ", step " + std::to_string(index++);
        std::vector<std::string> out;
        switch (step.action) {
        case Step::Do::Frame:
        case Step::Do::Stop:
            if (!scheduler.client(step.client, step.frame, step.action == Step::Do::Stop))
                out.push_back("refused");
            break;
        case Step::Do::Next:
            if (auto f = scheduler.nextClientFrame()) out.push_back(tagged(f->owner, f->bytes));
            break;
        case Step::Do::Stops:
            for (const LineScheduler::Frame& f : scheduler.takeStops())
                out.push_back(tagged(f.owner, f.bytes));
            break;
        case Step::Do::Own:
            scheduler.own(step.frame);
            break;
        case Step::Do::TakeOwn:
            for (const QByteArray& f : scheduler.takeOwn())
                out.push_back(tagged(0, f));
            break;
        case Step::Do::Forget:
            scheduler.forget(step.client);
            break;
        }
        EXPECT_EQ(out, step.out) << where;
    }
}

} // namespace

// nextClientFrame goes round the client numbers from the one after the last client served by turn,
// skipping clients with nothing waiting. In the first script client 3 is followed by client 1
// again, which then gets E as well because nobody else waits. In the second, client 1 queues m
// right after its V went out, yet client 2's Z comes first.
TEST(LineScheduler, ClientsTakeTurns) {
    // The two scripts with client 3's stop leave the turn where client 1 put it. Client 1 was
    // served last, so Z of client 2 is due; had serving client 3 counted as a turn, the count
    // would wrap round to client 1 and m would come before Z. In the last script forget(2) drops
    // both of client 2's frames, so the turn goes from 1 to 3 and nothing remains after e.
    const Script scripts[] = {
        {"three clients, round robin in the order of their numbers",
         {
             frame(1, "V"),
             frame(1, "m"),
             frame(1, "E"),
             frame(2, "Z"),
             frame(3, "e"),
             next(1, "V"),
             next(2, "Z"),
             next(3, "e"),
             next(1, "m"),
             next(1, "E"),
             none(),
         }},
        {"the turn passes on from the last client served, not from the lowest number",
         {
             frame(1, "V"),
             frame(2, "Z"),
             frame(2, "E"),
             next(1, "V"),
             frame(1, "m"),
             next(2, "Z"),
             next(1, "m"),
             next(2, "E"),
             none(),
         }},
        {"a client with nothing waiting is passed over",
         {
             frame(1, "V"),
             frame(3, "Z"),
             next(1, "V"),
             next(3, "Z"),
             frame(2, "e"),
             frame(3, "E"),
             next(2, "e"),
             next(3, "E"),
         }},
        {"a client's stop released out of turn does not move the turns",
         {
             frame(1, "V"),
             frame(1, "m"),
             frame(2, "Z"),
             frame(2, "E"),
             next(1, "V"),
             stop(3, kAzimuthStop),
             stops({{3, kAzimuthStop}}),
             next(2, "Z"),
             next(1, "m"),
             next(2, "E"),
         }},
        {"a client served first for its stop does not move the turns either",
         {
             frame(1, "V"),
             frame(1, "m"),
             frame(2, "Z"),
             frame(2, "E"),
             next(1, "V"),
             frame(3, "e"),
             stop(3, kAzimuthStop),
             next(3, "e"),
             stops({{3, kAzimuthStop}}),
             next(2, "Z"),
             next(1, "m"),
             next(2, "E"),
         }},
        {"a client that went leaves no turn behind",
         {
             frame(1, "V"),
             frame(2, "Z"),
             frame(2, "E"),
             frame(3, "e"),
             next(1, "V"),
             forget(2),
             next(3, "e"),
             none(),
         }},
    };
    for (const Script& s : scripts)
        play(s);
}

// takeStops releases stops only from the head of each client's frames. A stop behind an ordinary
// frame stays until nextClientFrame has taken that frame, so with a slew and its stop queued
// together the first takeStops is empty, the slew goes out, and the second gives the stop. The
// other way round, the slew would go out after its own stop and nothing would end it.
TEST(LineScheduler, AStopGoesFirstButNeverAheadOfItsOwnFrames) {
    // Stops that stand in a row at the head come out together: azimuth, altitude, then the V
    // behind them waits for its turn, after client 2's Z. Stops of different clients come out by
    // client number, not by arrival: client 2 queued first, but client 1's stop leads.
    const Script scripts[] = {
        {"a stop at the head of its client's frames is released at once",
         {
             frame(2, "V"),
             frame(2, "V"),
             stop(1, kAzimuthStop),
             stops({{1, kAzimuthStop}}),
             stops({}),
             next(2, "V"),
         }},
        {"a stop behind its own frame: not released at once, but its client has the next turn",
         {
             frame(1, "V"),
             frame(2, "V"),
             frame(2, "V"),
             next(1, "V"),
             next(2, "V"),
             frame(1, "E"),
             stop(1, kAzimuthStop),
             stops({}),
             next(1, "E"),
             stops({{1, kAzimuthStop}}),
             next(2, "V"),
         }},
        {"a slew and its stop in one go: the slew first, then the stop",
         {
             frame(1, kAzimuthSlew),
             stop(1, kAzimuthStop),
             stops({}),
             next(1, kAzimuthSlew),
             stops({{1, kAzimuthStop}}),
         }},
        {"two stops of one client, one behind the other, go together in their order",
         {
             frame(1, "E"),
             frame(2, "Z"),
             next(1, "E"),
             stop(1, kAzimuthStop),
             stop(1, kAltitudeStop),
             frame(1, "V"),
             stops({{1, kAzimuthStop}, {1, kAltitudeStop}}),
             next(2, "Z"),
             next(1, "V"),
         }},
        {"stops of two clients at once, each client's in its order",
         {
             stop(2, kTrackingStop),
             stop(1, kAzimuthStop),
             frame(1, "Z"),
             stops({{1, kAzimuthStop}, {2, kTrackingStop}}),
             next(1, "Z"),
         }},
        {"of two clients with a stop behind their frames, both go before a third",
         {
             frame(3, "V"),
             frame(3, "V"),
             frame(1, "E"),
             stop(1, kAzimuthStop),
             frame(2, "e"),
             stop(2, kTrackingStop),
             next(1, "E"),
             stops({{1, kAzimuthStop}}),
             next(2, "e"),
             stops({{2, kTrackingStop}}),
             next(3, "V"),
         }},
    };
    for (const Script& s : scripts)
        play(s);
}

TEST(LineScheduler, CaelidorsFramesKeepTheirOrder) {
    play({"held frames come out oldest first, once",
          {
              own("Z"),
              own(kAzimuthSlew),
              own(kTrackingStop),
              takeOwn({"Z", kAzimuthSlew, kTrackingStop}),
              takeOwn({}),
          }});
    LineScheduler scheduler;
    scheduler.own("Z");
    EXPECT_TRUE(scheduler.holds("Z"));
    EXPECT_FALSE(scheduler.holds("E"));
    // The same bytes now wait twice, once for Caelidor and once for client 1. takeOwn removes only
    // the first, so a false from holds shows that it looks at Caelidor's frames alone.
    scheduler.client(1, "Z", false);
    scheduler.takeOwn();
    EXPECT_FALSE(scheduler.holds("Z")) << "a client's frame is not Caelidor's";
}

// 32 frames wait at most; the 33rd is refused, a stop too: the caller lets the client go.
TEST(LineScheduler, PendingFramesAreBounded) {
    LineScheduler scheduler;
    // ASSERT rather than EXPECT: the checks below mean something only with exactly 32 frames
    // waiting.
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(scheduler.client(1, "Z", false)) << i;
    EXPECT_EQ(scheduler.pending(1), 32);
    // Client 1's frames are full, so even a stop gets false; the count staying at 32 shows that
    // nothing was added.
    EXPECT_FALSE(scheduler.client(1, kAzimuthStop, true));
    EXPECT_EQ(scheduler.pending(1), 32);
    EXPECT_TRUE(scheduler.takeStops().empty()) << "the refused stop was not kept";
    EXPECT_TRUE(scheduler.client(2, "V", false)) << "the bound is per client";
    EXPECT_TRUE(scheduler.clientWaiting());
    scheduler.forget(1);
    scheduler.forget(2);
    EXPECT_EQ(scheduler.pending(1), 0);
    EXPECT_FALSE(scheduler.clientWaiting());
    EXPECT_FALSE(scheduler.nextClientFrame());
}

namespace {

// The queue that keeps the scheduler's turns on the line: what the port got for each call,
// each frame answered at once as the hand control would.
struct Line {
    LineQueue queue;
    LineQueue::Millis now = 0;
    QByteArray take() { return queue.takeLine(); }
};

} // namespace

// Caelidor's poll waits behind at most the one client frame on the line, however many
// clients have frames waiting.
TEST(LineScheduler, CaelidorsFramesWaitBehindAtMostOneOtherFrame) {
    Line line;
    for (int id = 1; id <= 3; ++id)
        line.queue.clientArrived(id);
    // Each client sends four one-byte commands in one go; the queue cuts them into single frames,
    // so twelve wait and takeLine gives one client frame at a time.
    line.queue.fromClient(1, "VVVV", 0);
    line.queue.fromClient(2, "mmmm", 0);
    line.queue.fromClient(3, "tttt", 0);
    EXPECT_EQ(line.take(), "V");
    line.queue.own("Z", 1);
    EXPECT_EQ(line.take(), "") << "the client's answer is owed";
    line.queue.received("\x04\x15#", 10);
    EXPECT_EQ(line.take(), "Z") << "the poll before any other client frame";
    line.queue.received("1234,5678#", 20);
    // The poll did not use up a turn: after client 1's V it is client 2's, then client 3's.
    EXPECT_EQ(line.take(), "m");
    line.queue.received("\x0B#", 30);
    EXPECT_EQ(line.take(), "t");
    // t is still unanswered here, so both frames are held. Once its answer arrives they go out in
    // one takeLine, ahead of the nine client frames still waiting.
    line.queue.own("Z", 31);
    line.queue.own("E", 32);
    line.queue.received("\x01#", 40);
    EXPECT_EQ(line.take(), "ZE") << "its frames held meanwhile go together, in order";
}

// The stop the queue sends for a client that left, or that fell silent for 10 s while its
// slew may run, goes ahead of every other client's frame not yet begun, even of one that
// was there first.
TEST(LineScheduler, TheStopForADepartedOrSilentClientGoesFirst) {
    // The two frames differ only in the fifth byte, 0x05 against 0x00. The test never hands the
    // stop to the queue, which has to come up with the one that fits the slew it saw from client
    // 1.
    const QByteArray kAltitudeFixedUp = bytes({0x50, 0x02, 0x11, 0x24, 0x05, 0x00, 0x00, 0x00});
    const QByteArray kAltitudeFixedStop = bytes({0x50, 0x02, 0x11, 0x24, 0x00, 0x00, 0x00, 0x00});
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "fell silent" : "left");
        LineQueue queue;
        queue.clientArrived(1);
        queue.clientArrived(2);
        queue.fromClient(1, kAltitudeFixedUp, 0);
        EXPECT_EQ(queue.takeLine(), kAltitudeFixedUp);
        queue.received("#", 5);
        // This e is never answered in the test, so the line stays busy from here on; client 2's
        // VVV and Caelidor's Z pile up behind it.
        queue.fromClient(2, "e", 9000);
        EXPECT_EQ(queue.takeLine(), "e");
        queue.fromClient(2, "VVV", 9001);
        queue.own("Z", 9002);
        // Client 1 last sent at 0, so the tick at 10000 is exactly at the 10 s limit. Client 2
        // sent at 9001 and is well within it.
        if (silent)
            queue.tick(10000);
        else
            queue.clientLeft(1, 9500);
        // The stop does not wait for the answer owed to client 2, unlike Z, which stays held. Hex
        // text on both sides makes a mismatch readable.
        EXPECT_EQ(queue.takeLine().toHex(' '), kAltitudeFixedStop.toHex(' '))
            << "while the other client's answer is owed";
        EXPECT_FALSE(queue.clientSlewMayRun());
        const auto reports = queue.takeReports();
        // ASSERT, because the next line reads reports[0]; one report also means that client 2
        // caused none.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].kind, silent ? LineQueue::Report::Kind::SilentSlew
                                          : LineQueue::Report::Kind::LeftSlewing);
    }
}
