// Fuzzer-chosen interleavings of the program's frames and stops, clients' bytes, the hand
// control's bytes, a port that takes bytes when it likes, time, versions, arrivals,
// departures and closes through the shared line's queue, checked against what must hold
// whatever happens:
// - the line carries only whole frames with documented values (the hand control is never
//   put out of step, and never sees a field no document lists);
// - no frame of a client starts on the line after that client left or sent a byte that
//   starts no frame (a frame the port had begun is finished, nothing after it);
// - no answer reaches a client that is not attached, nothing is delivered that was not
//   received, pending frames stay bounded;
// - a queue that never had a client passes everything through unchanged.
// Each client marks its own frames as an echo ("K") of a byte no other source sends, so
// the line says whose frame it carries.
#include "link/FrameTable.h"
#include "link/LineQueue.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string_view>

using caelidor::LineQueue;
using caelidor::Version;

namespace {

constexpr int kClients = 5;
// Client n's mark: "K" then kMark + n. Random client bytes in this range are moved out of
// it, so a marked frame on the line can only be that client's.
constexpr std::uint8_t kMark = 0xE0;

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Frames the program itself writes.
const QByteArray kOwnFrames[] = {"Z",
                                 "E",
                                 "V",
                                 "B1234,5678",
                                 "R0000,FFFF",
                                 QByteArray("P\x03\x11\x06\x00\x3C\x00\x00", 8),
                                 QByteArray("P\x03\x10\x07\x0F\x00\x00\x00", 8)};
const QByteArray kStops[] = {QByteArray("T\x01", 2), QByteArray("T\x00", 2)};
const std::optional<Version> kVersions[] = {std::nullopt, Version{1, 2}, Version{1, 6},
                                            Version{4, 21}, Version{5, 28}};

// The line as the hand control reads it: cut into frames, each checked as it completes;
// the offset where each one started says whether its sender was still there.
class LineReader {
public:
    // Offset of the next byte to come.
    qsizetype offset() const { return offset_; }
    // The port closed: what it had begun of a frame is gone with it.
    void lineClosed() { frame_.clear(); }
    template <class Check> void take(const QByteArray& bytes, Check&& check) {
        for (const char c : bytes) {
            if (frame_.isEmpty()) {
                require(caelidor::frameKind(c).has_value(), "a byte that starts no frame went on the line");
                start_ = offset_;
            }
            frame_ += c;
            ++offset_;
            if (frame_.size() < caelidor::frameKind(frame_[0])->length) continue;
            require(caelidor::documentedValues(std::string_view(frame_.constData(), std::size_t(frame_.size()))),
                    "a frame with undocumented values went on the line");
            check(frame_, start_);
            frame_.clear();
        }
    }

private:
    QByteArray frame_;
    qsizetype start_ = 0;
    qsizetype offset_ = 0;
};

// How the queue must cut one client's bytes: a frame starts only with a byte that starts
// one, and a frame not finished within kPartialFrameLimit is forgotten.
struct ClientModel {
    bool attached = false;
    int remaining = 0; // bytes still to come of the frame begun
    LineQueue::Millis since = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    LineQueue queue;
    LineQueue::Millis now = 0;
    LineReader line;
    std::map<int, ClientModel> clients;
    // Where each departed client's frames stop being allowed to start.
    std::map<int, qsizetype> departedAt;
    bool everShared = false;
    qsizetype received = 0, delivered = 0;
    QByteArray allReceived, allToProgram;

    const auto depart = [&](int client) {
        if (!clients[client].attached) return;
        clients[client] = {};
        // From the next byte the port takes on: a frame already begun is finished.
        departedAt[client] = line.offset();
    };
    const auto write = [&](qsizetype count) {
        const QByteArray bytes = queue.unwritten().first(count);
        queue.wrote(count, now);
        line.take(bytes, [&](const QByteArray& frame, qsizetype start) {
            if (frame.size() != 2 || frame[0] != 'K') return;
            const int owner = std::uint8_t(frame[1]) - kMark;
            const auto gone = departedAt.find(owner);
            require(gone == departedAt.end() || start < gone->second,
                    "a frame of a client that had left went on the line");
        });
    };

    while (in.remaining_bytes() > 0) {
        now += in.ConsumeIntegralInRange<int>(0, 4000);
        const int client = in.ConsumeIntegralInRange<int>(1, kClients);
        switch (in.ConsumeIntegralInRange<int>(0, 10)) {
        case 0:
            queue.own(
                kOwnFrames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kOwnFrames) - 1)],
                now);
            break;
        case 1: {
            std::string bytes = in.ConsumeRandomLengthString(64);
            for (char& c : bytes)
                if (std::uint8_t(c) >= kMark && std::uint8_t(c) <= kMark + kClients)
                    c = char(std::uint8_t(c) - 0x20);
            // Now and then a frame of its own, marked.
            if (in.ConsumeBool()) bytes.insert(in.ConsumeIntegralInRange<std::size_t>(0, bytes.size()),
                                               {'K', char(kMark + client)});
            ClientModel& model = clients[client];
            if (model.remaining > 0 && model.since + LineQueue::kPartialFrameLimit <= now)
                model.remaining = 0;
            for (const char c : bytes) {
                if (!model.attached) break;
                if (model.remaining == 0) {
                    const auto kind = caelidor::frameKind(c);
                    if (!kind) {
                        depart(client);
                        break;
                    }
                    model.remaining = kind->length;
                    model.since = now;
                }
                --model.remaining;
            }
            queue.fromClient(client, QByteArray(bytes.data(), qsizetype(bytes.size())), now);
            break;
        }
        case 2: {
            const std::string bytes = in.ConsumeRandomLengthString(64);
            const QByteArray b(bytes.data(), qsizetype(bytes.size()));
            queue.received(b, now);
            received += b.size();
            allReceived += b;
            break;
        }
        case 3:
            queue.tick(now);
            for (auto& [id, model] : clients)
                if (model.remaining > 0 && model.since + LineQueue::kPartialFrameLimit <= now)
                    model.remaining = 0;
            break;
        case 4:
            queue.clientArrived(client);
            if (!clients[client].attached) {
                clients[client] = {true, 0, 0};
                departedAt.erase(client);
            }
            everShared = true;
            break;
        case 5:
            queue.clientLeft(client, now);
            depart(client);
            break;
        case 6:
            queue.closing(now);
            break;
        case 7:
            queue.lineClosed();
            line.lineClosed();
            for (auto& [id, model] : clients)
                model.remaining = 0;
            break;
        case 8:
            queue.stop(kStops[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kStops) - 1)],
                       now);
            break;
        case 9:
            queue.setVersion(
                kVersions[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kVersions) - 1)]);
            break;
        case 10:
            // The port takes part of what waits, as a full line does.
            write(in.ConsumeIntegralInRange<qsizetype>(0, queue.unwritten().size()));
            break;
        }
        // Mostly the port takes everything at once, as an idle line does.
        if (in.ConsumeBool()) write(queue.unwritten().size());

        const QByteArray program = queue.takeProgramReplies();
        allToProgram += program;
        delivered += program.size();
        for (const LineQueue::ClientReply& reply : queue.takeClientReplies()) {
            require(clients[reply.client].attached, "an answer went to a client not attached");
            delivered += reply.bytes.size();
        }
        for (const LineQueue::Report& report : queue.takeReports())
            require(report.kind != LineQueue::Report::Kind::Garbage ||
                        departedAt.count(report.owner) == 1,
                    "a client let go for bytes that started frames");
        require(delivered <= received, "more delivered than received");
        for (int id = 1; id <= kClients; ++id)
            require(queue.pendingFrames(id) <= LineQueue::kMaxPendingFrames,
                    "a client's pending frames passed the bound");
    }
    if (!everShared) require(allToProgram == allReceived, "alone, the program lost bytes");
    return 0;
}
