// Fuzzer-chosen interleavings of the program's frames, clients' bytes, the hand control's
// bytes, time, arrivals, departures and closes through the shared line's queue, checked
// against what must hold whatever happens: the line carries only whole documented frames
// (the hand control is never put out of step), no answer reaches a client that is not
// attached, nothing is delivered that was not received, pending frames stay bounded, and
// a queue that never had a client passes everything through unchanged.
#include "link/FrameTable.h"
#include "link/LineQueue.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <set>

using caelidor::LineQueue;

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Frames the program itself writes.
const QByteArray kOwnFrames[] = {"Z",
                                 "E",
                                 "B1234,5678",
                                 "R0000,FFFF",
                                 QByteArray("P\x03\x11\x06\x00\x3C\x00\x00", 8),
                                 QByteArray("P\x03\x10\x07\x0F\x00\x00\x00", 8),
                                 QByteArray("T\x01", 2),
                                 QByteArray("T\x00", 2)};

// Every byte of the line belongs to a whole documented frame.
void requireWholeFrames(const QByteArray& line) {
    for (qsizetype i = 0; i < line.size();) {
        const auto kind = caelidor::frameKind(line[i]);
        require(kind.has_value(), "a byte that starts no frame went on the line");
        require(i + kind->length <= line.size(), "a frame went on the line cut short");
        i += kind->length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    LineQueue queue;
    LineQueue::Millis now = 0;
    std::set<int> attached;
    bool everShared = false;
    qsizetype received = 0, delivered = 0;
    QByteArray allReceived, allToProgram;

    while (in.remaining_bytes() > 0) {
        now += in.ConsumeIntegralInRange<int>(0, 4000);
        const int client = in.ConsumeIntegralInRange<int>(1, 5);
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            queue.own(
                kOwnFrames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kOwnFrames) - 1)],
                now);
            break;
        case 1: {
            const std::string bytes = in.ConsumeRandomLengthString(64);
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
            break;
        case 4:
            queue.clientArrived(client);
            attached.insert(client);
            everShared = true;
            break;
        case 5:
            queue.clientLeft(client, now);
            attached.erase(client);
            break;
        case 6:
            queue.closing(now);
            break;
        case 7:
            queue.lineClosed();
            break;
        }
        requireWholeFrames(queue.takeLine());
        const QByteArray program = queue.takeProgramReplies();
        allToProgram += program;
        delivered += program.size();
        for (const LineQueue::ClientReply& reply : queue.takeClientReplies()) {
            require(attached.count(reply.client) == 1, "an answer went to a client not attached");
            delivered += reply.bytes.size();
        }
        queue.takeReports();
        require(delivered <= received, "more delivered than received");
        for (int id = 1; id <= 5; ++id)
            require(queue.pendingFrames(id) <= LineQueue::kMaxPendingFrames,
                    "a client's pending frames passed the bound");
    }
    if (!everShared) require(allToProgram == allReceived, "alone, the program lost bytes");
    return 0;
}
