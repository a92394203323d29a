// The third part of the shared line's queue on its own: owed answers counted to their
// owners, the give-up after 3.5 s, the echo that puts the line back in step (a fresh byte:
// never "#", never one used before on this connection, a client's `K` included), every
// byte before its answer thrown away, and a line that does not echo in time: stuck.
#include "link/AnswerLedger.h"
#include "tests/support/Helpers.h"
#include "tests/support/LineText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace caelidor;
using namespace caelidor::line_text;

namespace {

using Millis = AnswerLedger::Millis;
using Kind = line::Report::Kind;
using Report = line::Report;
using ClientReply = line::ClientReply;

// Client ids in these scripts are 1 and 2; these are the other owners an answer can have. What is
// owed to kProgram is expected in Out::program, and what is owed to kNobody is counted off and
// expected nowhere.
constexpr int kProgram = line::kProgram;
constexpr int kEcho = line::kEcho;
constexpr int kNobody = line::kNobody;

// The result fields start empty and play() compares them after each step, so a step that names no
// bytes, replies or reports claims that there were none. The chained methods return a changed
// copy, so they can hang off a temporary inside a braced list.
struct Step {
    enum class Do { Written, Unknown, Received, Expire, Echo, ClientWaits, Forget, Close };
    Do action = Do::Expire;
    // Doubles as the client id for Forget and as the yes or no of ClientWaits, 1 or 0.
    int owner = 0;
    QByteArray bytes;
    // Handed to the ledger for Written, Expire, Echo and ClientWaits. received() takes no time, so
    // the one given to rx() just tells the reader where the script stands.
    Millis at = 0;
    bool alone = false; // Received: the line is a pass-through

    QByteArray program;
    std::vector<ClientReply> clients;
    std::vector<Report> reports;
    std::optional<QByteArray> echo; // Echo: the frame chosen, or none
    std::optional<bool> inStep;
    std::optional<bool> stuck;
    // A flag of its own, because an empty deadline is a real expectation: next(std::nullopt) says
    // that no clock runs, while leaving next() out says nothing.
    bool checkDeadline = false;
    std::optional<Millis> deadline;

    // Replaces what was set before, so a step's bytes for Caelidor go into one call, as in
    // toProgram("#" + kPosition). toClient() and says() add to their lists instead.
    Step toProgram(QByteArray b) const {
        Step s = *this;
        s.program = std::move(b);
        return s;
    }
    Step toClient(int id, QByteArray b) const {
        Step s = *this;
        s.clients.push_back({id, std::move(b)});
        return s;
    }
    Step says(Kind kind, int owner) const {
        Step s = *this;
        s.reports.push_back({kind, owner});
        return s;
    }
    Step step(bool in) const {
        Step s = *this;
        s.inStep = in;
        return s;
    }
    Step isStuck(bool st) const {
        Step s = *this;
        s.stuck = st;
        return s;
    }
    Step next(std::optional<Millis> d) const {
        Step s = *this;
        s.checkDeadline = true;
        s.deadline = d;
        return s;
    }
};

Step make(Step::Do action, int owner = 0, QByteArray bytes = {}, Millis at = 0) {
    Step s;
    s.action = action;
    s.owner = owner;
    s.bytes = std::move(bytes);
    s.at = at;
    return s;
}

Step written(int owner, QByteArray frame, Millis at) {
    return make(Step::Do::Written, owner, std::move(frame), at);
}
Step unknown(int owner, QByteArray frame) {
    return make(Step::Do::Unknown, owner, std::move(frame));
}
Step rx(QByteArray b, Millis at = 0) {
    return make(Step::Do::Received, 0, std::move(b), at);
}
Step rxAlone(QByteArray b) {
    Step s = make(Step::Do::Received, 0, std::move(b));
    s.alone = true;
    return s;
}
Step expire(Millis at) {
    return make(Step::Do::Expire, 0, {}, at);
}
// The echo the ledger wants now: that frame, or none.
Step echo(std::optional<QByteArray> frame) {
    // No time is set, so play() asks with 0 wherever the script's clock stands.
    // NoFreshByteWaitsForTheOldest calls the ledger directly, because there the time of asking
    // decides the answer.
    Step s = make(Step::Do::Echo);
    s.echo = std::move(frame);
    return s;
}
Step clientWaits(bool waits, Millis at) {
    return make(Step::Do::ClientWaits, waits ? 1 : 0, {}, at);
}
Step forget(int client) {
    return make(Step::Do::Forget, client);
}
Step lineClosed() {
    return make(Step::Do::Close);
}

struct Script {
    const char* name;
    std::vector<Step> steps;
};

void play(const Script& script) {
    // A new ledger for each script: used echo bytes are remembered per connection, and with a
    // shared ledger the next script's first echo would no longer be 0xFE.
    AnswerLedger ledger;
    int index = 0;
    for (const Step& step : script.steps) {
        const std::string where = std::string(script.name) + ", step " + std::to_string(index++);
        AnswerLedger::Out out;
        std::optional<QByteArray> chosen;
        switch (step.action) {
        case Step::Do::Written:
            ledger.written(step.owner, step.bytes, step.at);
            break;
        case Step::Do::Unknown:
            ledger.unknown(step.owner, step.bytes);
            break;
        case Step::Do::Received:
            ledger.received(step.bytes, step.alone, out);
            break;
        case Step::Do::Expire:
            ledger.expire(step.at, out);
            break;
        case Step::Do::Echo:
            // Asking has an effect: once a frame has been given, a second ask before that frame is
            // written gets none.
            chosen = ledger.echo(step.at);
            EXPECT_EQ(chosen ? hex(*chosen) : "none", step.echo ? hex(*step.echo) : "none")
                << where << ": echo";
            break;
        case Step::Do::ClientWaits:
            ledger.clientWaiting(step.owner != 0, step.at);
            break;
        case Step::Do::Forget:
            ledger.forget(step.owner);
            break;
        case Step::Do::Close:
            ledger.lineClosed();
            break;
        }
        EXPECT_EQ(hex(out.program), hex(step.program)) << where << ": program";
        EXPECT_EQ(text(out.clients), text(step.clients)) << where << ": clients";
        EXPECT_EQ(text(out.reports), text(step.reports)) << where << ": reports";
        if (step.inStep) {
            EXPECT_EQ(ledger.inStep(), *step.inStep) << where << ": in step";
        }
        if (step.stuck) {
            EXPECT_EQ(ledger.stuck(), *step.stuck) << where << ": stuck";
        }
        if (step.checkDeadline) {
            EXPECT_EQ(ledger.deadline(), step.deadline) << where << ": deadline";
        }
    }
}

// The first is the ten-byte answer to an "E" or a "Z", the second the eighteen-byte answer to an
// "e".
const QByteArray kPosition = "1234,5678#";
const QByteArray kPrecise = "12345678,9ABCDEF0#";
// A "w" answer whose second byte is 0x23, a "#".
const QByteArray kLocation = bytes({0x23, 0x00, 0x00, 0x00, 0x02, 0x15, 0x1E, 0x00, 0x23});
// A "T" frame with the value 1, answered with a bare "#", the same as a GOTO's answer.
const QByteArray kStop = bytes({0x54, 0x01});
// 0x4B is "K", which is answered with its second byte and a "#": 4B FE brings back FE 23. On a new
// connection the ledger picks FE first and goes down from there.
const QByteArray kEchoFE = bytes({0x4B, 0xFE});
const QByteArray kEchoFD = bytes({0x4B, 0xFD});
const QByteArray kEchoFC = bytes({0x4B, 0xFC});

} // namespace

// Cutting goes by the length due to each frame. In the first script 23 bytes come in one read:
// three for "V", ten for "Z" and ten for "E", in the order written. A "w" answer has nine bytes,
// so nothing may be handed over before the ninth. The end is still checked: "V" answered with 04
// 15 78 has no "#" in third place, the line falls out of step, and the "#" that follows goes to
// nobody.
TEST(AnswerLedger, OwedAnswersAreCountedToTheirOwners) {
    const Script scripts[] = {
        {"three owners' answers in one read, each to its owner",
         {
             written(1, "V", 0),
             written(kProgram, "Z", 1),
             written(2, "E", 2),
             rx("\x04\x15#" + kPosition + "00FF,FF00#", 10)
                 .toClient(1, "\x04\x15#")
                 .toProgram(kPosition)
                 .toClient(2, "00FF,FF00#")
                 .step(true),
         }},
        {"Caelidor's bytes as they come, a client's answer once whole",
         {
             written(kProgram, "Z", 0),
             rx("12", 5).toProgram("12"),
             rx("34,5678#", 6).toProgram("34,5678#"),
             written(1, "E", 7),
             rx("1234,", 8),
             rx("5678#", 9).toClient(1, kPosition).next(std::nullopt),
         }},
        {"a hash inside a binary answer ends nothing",
         {
             written(1, "w", 0),
             rx(kLocation.first(2), 5),
             rx(kLocation.sliced(2), 6).toClient(1, kLocation),
         }},
        {"two answers of one client in one read come as one reply",
         {
             written(1, "V", 0),
             written(1, "J", 0),
             rx("\x04\x15#\x01#", 5).toClient(1, "\x04\x15#\x01#"),
         }},
        {"a stop sent for a departed client, and a departed client's answer: nobody's",
         {
             written(kNobody, bytes({0x50, 0x02, 0x10, 0x24, 0, 0, 0, 0}), 0),
             written(1, "E", 1),
             forget(1),
             rx("#" + kPosition, 5).step(true),
         }},
        {"a client forgotten mid-answer: the rest is read for nobody, then in step",
         {
             written(1, "w", 0),
             rx(kLocation.first(4), 5),
             forget(1),
             rx(kLocation.sliced(4), 6).step(true).next(std::nullopt),
             written(2, "V", 7),
             rx("\x04\x15#", 8).toClient(2, "\x04\x15#"),
         }},
        {"an answer that does not end in a hash: out of step, the client gets nothing",
         {
             written(1, "V", 0),
             rx("\x04\x15x", 5).step(false).next(std::nullopt),
             rx("#", 6),
             echo(kEchoFE),
         }},
        {"shared, a byte nobody asked for puts the line out of step",
         {
             rx("x", 0).step(false),
             echo(kEchoFE),
         }},
        {"alone, bytes nobody asked for go to Caelidor's parser and the line stays in step",
         {
             rxAlone("x#").toProgram("x#").step(true),
             echo(std::nullopt),
         }},
    };
    // Forgetting a client does not cancel what it is owed. The bytes still come and must be
    // counted off, or the next client would get the tail of them: in the "w" script four bytes
    // come before forget(1) and five after it, and then client 2's answer starts clean.
    for (const Script& s : scripts)
        play(s);
}

// The limit is reached at 3500 ms, not after it: written at 100, an answer is given up at 3600.
// Frames written at 500 and 600 give the deadline 4000, which becomes 4100 once the first is
// answered. A give-up takes the owed answer and its deadline away, so the expire at 9000 reports
// nothing more.
TEST(AnswerLedger, GiveUpAfterThreeAndAHalfSeconds) {
    const Script scripts[] = {
        {"counted from when the frame left: kept at 3599 ms, given up at 3600 ms",
         {
             written(1, "V", 100).next(3600),
             expire(3599).step(true),
             expire(3600).says(Kind::ReplyLost, 1).step(false).next(std::nullopt),
             expire(9000),
         }},
        {"only the oldest owed answer's clock counts",
         {
             written(kProgram, "Z", 0).next(3500),
             rx(kPosition, 10).toProgram(kPosition),
             written(kProgram, "Z", 500).next(4000),
             written(kProgram, "E", 600).next(4000),
             rx(kPosition, 510).toProgram(kPosition).next(4100),
             expire(4100).says(Kind::ReplyLost, kProgram),
         }},
        {"an answer half come is given up all the same; its owner gets nothing",
         {
             written(1, "e", 0),
             rx("1234", 100),
             expire(3500).says(Kind::ReplyLost, 1),
             rx("5678,9ABCDEF0#", 3600),
         }},
        {"a client's frame kept waiting by Caelidor's answers alone: given up after 3.5 s",
         {
             written(kProgram, "Z", 0),
             clientWaits(true, 0),
             rx(kPosition, 10).toProgram(kPosition),
             written(kProgram, "Z", 500),
             clientWaits(true, 500).next(3500),
             rx(kPosition, 510).toProgram(kPosition),
             written(kProgram, "Z", 3000),
             expire(3499),
             expire(3500).says(Kind::ReplyLost, kProgram).step(false),
         }},
        {"no client waiting any more: its clock stops",
         {
             written(kProgram, "Z", 0),
             clientWaits(true, 0),
             rx(kPosition, 10).toProgram(kPosition).next(3500),
             clientWaits(false, 20).next(std::nullopt),
             expire(3500),
         }},
        {"a departed client's answer given up is reported for nobody",
         {
             written(1, "e", 0),
             forget(1),
             expire(3500).step(false),
         }},
    };
    // A waiting client has a clock of its own, and saying again at 500 that it waits does not
    // restart it: the deadline stays 3500 although the oldest owed frame would allow 4000. The
    // report then names the owner of the answer owed at that moment, Caelidor, whose frame left as
    // late as 3000.
    for (const Script& s : scripts)
        play(s);
}

// On a shared line what comes before the echo's answer is dropped here, even a whole, well-formed
// position. The echo has the usual limit, 3501 + 3500 = 7001. Its answer must be the byte and "#"
// side by side: FE 30 23 23 FE does not do, yet the FE that ends that read and the "#" that begins
// the next one do. Frames written behind the echo are owed from there on.
TEST(AnswerLedger, TheEchoPutsTheLineBackInStep) {
    const Script scripts[] = {
        {"a late answer before the echo's is thrown away; after it, answers count again",
         {
             written(1, "e", 0),
             expire(3500).says(Kind::ReplyLost, 1),
             echo(kEchoFE),
             echo(std::nullopt),
             written(kEcho, kEchoFE, 3501).next(7001),
             rx(kPrecise, 3600).step(false),
             rx(bytes({0xFE, 0x23}), 3610).step(true).next(std::nullopt),
             written(2, "E", 3620),
             rx(kPosition, 3630).toClient(2, kPosition),
         }},
        {"the echo's byte alone, or followed by anything but a hash, is no echo",
         {
             rx("?", 0),
             echo(kEchoFE),
             written(kEcho, kEchoFE, 1),
             rx(bytes({0xFE, 0x30, 0x23, 0x23, 0xFE}), 5).step(false),
             rx("#", 6).step(true),
         }},
        {"each echo takes the next byte down; a new connection starts again at the top",
         {
             rx("x", 0),
             echo(kEchoFE),
             written(kEcho, kEchoFE, 1),
             rx(bytes({0xFE, 0x23}), 2),
             rx("y", 3),
             echo(kEchoFD),
             written(kEcho, kEchoFD, 4),
             rx(bytes({0xFD, 0x23}), 5).step(true),
             lineClosed().step(true),
             rx("z", 6),
             echo(kEchoFE),
         }},
        {"never a byte a client's echo used on this connection",
         {
             written(1, kEchoFE, 0),
             rx(bytes({0xFE, 0x23}), 1).toClient(1, bytes({0xFE, 0x23})),
             written(2, kEchoFC, 2),
             rx(bytes({0xFC, 0x23}), 3).toClient(2, bytes({0xFC, 0x23})),
             written(1, "V", 4),
             expire(3504).says(Kind::ReplyLost, 1),
             echo(kEchoFD),
             written(kEcho, kEchoFD, 3505),
             rx(bytes({0xFD, 0x23}), 3510),
             rx("x", 3511),
             echo(bytes({0x4B, 0xFB})),
         }},
        {"an echo in a write that failed has used its byte",
         {
             rx("x", 0),
             echo(kEchoFE),
             unknown(kEcho, kEchoFE).step(false),
             echo(kEchoFD),
         }},
        {"a frame written before the echo is owed nothing: its answer comes before the echo's",
         {
             written(1, "V", 0),
             expire(3500).says(Kind::ReplyLost, 1),
             written(kProgram, kStop, 3510),
             echo(kEchoFE),
             written(kEcho, kEchoFE, 3511),
             rx("#", 3520),
             rx(bytes({0xFE, 0x23}), 3530).step(true).next(std::nullopt),
         }},
        {"a frame written after the echo is answered after it, to its owner",
         {
             written(1, "V", 0),
             expire(3500).says(Kind::ReplyLost, 1),
             echo(kEchoFE),
             written(kEcho, kEchoFE, 3511),
             written(kProgram, kStop, 3512),
             rx(bytes({0x04, 0x15, 0x23, 0xFE, 0x23, 0x23}), 3530).toProgram("#").step(true),
         }},
        {"alone while out of step, Caelidor gets every byte as it comes",
         {
             written(kProgram, "Z", 0),
             expire(3500).says(Kind::ReplyLost, kProgram),
             rxAlone("1234,5678#").toProgram("1234,5678#").step(false),
         }},
    };
    // A byte counts as used once it is in a "K" that may have left, whoever sent it and even if
    // the write failed; otherwise an old answer could pass for the new echo. With FE and FC taken
    // by clients, the ledger picks FD and then FB.
    for (const Script& s : scripts)
        play(s);
}

// A frame written while another owner's answer is owed: the answers are in doubt, held
// until all have come whole, a missing "#" or a give-up calls for the echo, and the bytes
// before its answer go to their owners only when one way of owning them fits.
TEST(AnswerLedger, AnswersInDoubtBehindAnotherOwnersFrame) {
    // Answered like kStop with a bare "#", so when one of the two answers is missing, the single
    // "#" fits both owners.
    const QByteArray kGoto = "B1234,5678";
    // An answer can be missing, so more than one way of sharing out the bytes may fit. After "e"
    // and the stop, a lone "#" cannot begin a position: it is the stop's, and since answers come
    // in order the "e" is lost at once, with no echo. After a GOTO and the stop it fits both: it
    // is held, the give-up at 3500 reports nothing yet, and the echo's answer at 3510 brings the
    // reports for both owners.
    const Script scripts[] = {
        {"a stop behind an \"E\": no doubt, a \"#\" cannot begin a position; each as it comes",
         {
             written(1, "E", 0),
             written(kProgram, kStop, 1).step(true).next(3500),
             rx("1234,", 5),
             rx("5678#", 6).toClient(1, kPosition).step(true),
             rx("#", 7).toProgram("#").step(true).next(std::nullopt),
         }},
        {"a stop behind another's stop: one \"#\" could be either's, held",
         {
             written(1, kStop, 0),
             written(kProgram, kStop, 1).step(false),
             rx("#", 5).step(false),
             rx("#", 6).toClient(1, "#").toProgram("#").step(true).next(std::nullopt),
         }},
        {"an answer begun before the stop is finished and handed over whole",
         {
             written(1, "E", 0),
             rx("12", 1),
             written(kProgram, kStop, 2),
             rx("34,5678##", 5).toClient(1, kPosition).toProgram("#"),
         }},
        {"a GOTO ignored, the stop answered: one \"#\" could be either's, nobody gets it",
         {
             written(1, kGoto, 0),
             written(kProgram, kStop, 100),
             rx("#", 110).step(false).next(3500),
             expire(3500).next(std::nullopt),
             echo(kEchoFE),
             written(kEcho, kEchoFE, 3501).next(7001),
             rx(bytes({0xFE, 0x23}), 3510)
                 .says(Kind::ReplyLost, 1)
                 .says(Kind::ReplyLost, kProgram)
                 .step(true),
             written(1, "V", 3520),
             rx("\x04\x15#", 3530).toClient(1, "\x04\x15#"),
         }},
        {"an \"e\" ignored: the one \"#\" can only be the stop's",
         {
             written(1, "e", 0),
             written(kProgram, kStop, 100).step(true),
             // No echo needed: answers come in order, the "e"'s can never come now.
             rx("#", 110).toProgram("#").says(Kind::ReplyLost, 1).step(true).next(std::nullopt),
         }},
        {"no \"#\" where the first answer would end: the echo at once, before the give-up",
         {
             written(1, "v", 0),
             written(kProgram, "Z", 1),
             rx("1234", 5).step(false),
             echo(kEchoFE),
             written(kEcho, kEchoFE, 6),
             rx(",5678#", 7),
             rx(bytes({0xFE, 0x23}), 8).toProgram(kPosition).says(Kind::ReplyLost, 1),
         }},
        {"an echo byte and a hash inside an answer in doubt are no echo",
         {
             written(1, bytes({0x50, 0x01, 0x10, 0x01, 0, 0, 0, 0x03}), 0),
             written(kProgram, kStop, 1),
             expire(3500),
             echo(kEchoFE),
             written(kEcho, kEchoFE, 3501),
             // A motor position of 12 FF 23, then its "#".
             rx(bytes({0x12, 0xFE, 0x23}), 3510).step(false),
             rx(bytes({0x23, 0x23, 0xFE, 0x23}), 3520)
                 .toClient(1, bytes({0x12, 0xFE, 0x23, 0x23}))
                 .toProgram("#")
                 .step(true),
         }},
        {"frames behind the echo are owed after its answer, as always",
         {
             written(1, kGoto, 0),
             written(kProgram, kStop, 1),
             expire(3500),
             echo(kEchoFE),
             written(kEcho, kEchoFE, 3501),
             written(kProgram, "Z", 3502),
             rx("##", 3510),
             rx(bytes({0xFE, 0x23}) + kPosition, 3520).toClient(1, "#").toProgram("#" + kPosition),
         }},
        {"the echo lost too: the answers in doubt are given up with it, the line stuck",
         {
             written(1, kGoto, 0),
             written(kProgram, kStop, 1),
             expire(3500),
             echo(kEchoFE),
             written(kEcho, kEchoFE, 3501),
             expire(7001)
                 .says(Kind::ReplyLost, 1)
                 .says(Kind::ReplyLost, kProgram)
                 .says(Kind::Stuck, kNobody)
                 .isStuck(true),
             echo(kEchoFD),
         }},
        {"one owner's frames back to back are never in doubt: the bytes are its own either way",
         {
             written(1, kGoto, 0),
             written(1, kStop, 1),
             rx("#", 2).toClient(1, "#").step(true),
         }},
    };
    // The echo settles held bytes, whether it is answered or lost. "##" before its answer fits one
    // way, so the client and Caelidor get a "#" each. If it is lost, at 3501 + 3500 = 7001, both
    // answers are reported lost and then Stuck. The echo's byte and a "#" inside an answer still
    // under way must not pass for it, or that answer would be cut short.
    for (const Script& s : scripts)
        play(s);
}

// From 0xFF down, every byte an echo or a client's `K` took is passed over, and "#", which
// ends every answer, is never chosen.
TEST(AnswerLedger, TheEchoByteIsNeverAHash) {
    AnswerLedger ledger;
    AnswerLedger::Out out;
    // 220 values, 0xFF down to 0x24, each sent as a client's "K" and answered at once: nothing is
    // owed afterwards, yet every byte above "#" is used.
    for (int b = 0xFF; b >= 0x24; --b) {
        ledger.written(1, QByteArray("K") + char(b), 0);
        ledger.received(QByteArray(1, char(b)) + "#", false, out);
    }
    ASSERT_TRUE(ledger.inStep());
    // In step, the ledger wants no echo; a byte nobody asked for on a shared line makes it want
    // one.
    ledger.received("x", false, out);
    // Next in line is 0x23, but its echo would come back as 23 23, which could as well be two bare
    // answers, so 0x22 is due.
    EXPECT_EQ(ledger.echo(0), bytes({0x4B, 0x22}));
}

// Every byte in a `K` whose answer may still come: no echo now, and none until no answer can
// come for the oldest of them (256 time-outs of 3.5 s later); then that byte is fresh again.
TEST(AnswerLedger, NoFreshByteWaitsForTheOldest) {
    AnswerLedger ledger;
    AnswerLedger::Out out;
    // Gives the ledger its one time so far: unknown() takes none, and the deadline expected below
    // counts from this 100.
    ledger.written(1, "K" + QByteArray(1, '\x10'), 100);
    ledger.received(bytes({0x10, 0x23}), false, out);
    ASSERT_TRUE(ledger.inStep());
    // All 256 values, the already used 0x10 included. These frames may have left, so each value
    // could still come back as an answer.
    for (int b = 0; b < 256; ++b)
        ledger.unknown(1, QByteArray("K") + char(b));
    EXPECT_TRUE(ledger.wantsEcho());
    EXPECT_EQ(ledger.echo(200), std::nullopt);
    EXPECT_TRUE(ledger.stuck());
    // 256 x 3500 ms = 896000 ms. Though stuck, the ledger names a time to be asked again; one
    // millisecond before it there is still no frame.
    EXPECT_EQ(ledger.deadline(), std::optional<AnswerLedger::Millis>(100 + 896000));
    EXPECT_EQ(ledger.echo(100 + 895999), std::nullopt);
    EXPECT_EQ(ledger.echo(100 + 896000), bytes({0x4B, 0xFE}));
    ledger.lineClosed();
    EXPECT_FALSE(ledger.stuck());
    EXPECT_TRUE(ledger.inStep());
}

TEST(AnswerLedger, NoEchoInTimeIsStuck) {
    // The echo's clock runs from when it was written: 3600 + 3500 = 7100. After a time-out the
    // next echo needs a new byte, since the old answer may still come: here FE 23 FD 23 arrive
    // after FC has left and change nothing, and FC 23 ends the stuck state.
    const Script scripts[] = {
        {"stuck at 3.5 s after the echo left, said once; another echo with another byte",
         {
             written(1, "V", 0),
             expire(3500).says(Kind::ReplyLost, 1),
             echo(kEchoFE),
             written(kEcho, kEchoFE, 3600).next(7100),
             expire(7099).isStuck(false),
             expire(7100).says(Kind::Stuck, kNobody).isStuck(true).step(false),
             echo(kEchoFD),
             written(kEcho, kEchoFD, 7200).next(10700),
             expire(10700).isStuck(true),
             echo(kEchoFC),
             written(kEcho, kEchoFC, 10800),
             rx(bytes({0xFE, 0x23, 0xFD, 0x23}), 10900).isStuck(true).step(false),
             rx(bytes({0xFC, 0x23}), 10910).isStuck(false).step(true),
         }},
        {"stuck again after being in step: said again",
         {
             rx("x", 0),
             echo(kEchoFE),
             written(kEcho, kEchoFE, 0),
             expire(3500).says(Kind::Stuck, kNobody),
             echo(kEchoFD),
             written(kEcho, kEchoFD, 3600),
             rx(bytes({0xFD, 0x23}), 3700).isStuck(false),
             rx("y", 3800),
             echo(kEchoFC),
             written(kEcho, kEchoFC, 3900),
             expire(7400).says(Kind::Stuck, kNobody).isStuck(true),
         }},
    };
    // Stuck is reported on entering that state. The time-out at 10700 finds the line already stuck
    // and adds no report; in the other script the echo answered at 3700 ends the state, so the
    // time-out at 7400 is reported anew.
    for (const Script& s : scripts)
        play(s);
}
