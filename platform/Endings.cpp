// What the last stop keeps the same way on every system; the endings themselves and the
// write to the line are in the system's own file (posix/Endings.cpp, windows/Endings.cpp).
#include "platform/Endings.h"

#include "platform/LastStopWrite.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace caelidor {

namespace {

// Lock-free atomics only: the fatal-signal handlers and the atexit routine read them.
std::atomic<qintptr> heldLine{-1};
std::atomic<bool> lineIsSocket{false};
std::atomic<bool> slewMayRun{false};
std::atomic<bool> clientSlewMayRun{false};
std::atomic<int> stopLength{0};
char stopBytes[8];

} // namespace

void LastStop::setLine(qintptr line, bool socket) {
    lineIsSocket = socket;
    heldLine = line;
}

void LastStop::setStop(const QByteArray& frame) {
    // The length is zero while the bytes change: a signal in between finds nothing to write
    // instead of a mixed frame.
    stopLength = 0;
    const int n = int(std::min<qsizetype>(frame.size(), qsizetype(sizeof stopBytes)));
    std::memcpy(stopBytes, frame.constData(), size_t(n));
    stopLength = n;
}

void LastStop::setWanted(bool mayRun) {
    slewMayRun = mayRun;
}

void LastStop::setClientSlew(bool mayRun) {
    clientSlewMayRun = mayRun;
}

void LastStop::writeNow() {
    const qintptr line = heldLine;
    const int n = stopLength;
    const bool own = slewMayRun.exchange(false);
    const bool clients = clientSlewMayRun.exchange(false);
    if (line == -1 || n <= 0 || !(own || clients)) return;
    writeStop(line, lineIsSocket, stopBytes, n);
}

} // namespace caelidor
