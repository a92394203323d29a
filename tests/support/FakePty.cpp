// What the fake hand control's two systems share: taking what the program wrote.
#include "tests/support/FakePty.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <climits>

namespace {

int msLeft(const QDeadlineTimer& deadline) {
    // An expired deadline gives 0, and the cap keeps the 64-bit time within an int.
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
}

} // namespace

QByteArray FakePty::take() {
    drain();
    QByteArray out;
    out.swap(received_);
    return out;
}

QByteArray FakePty::takeAtLeast(int count, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    drain();
    // Each wait gets only the time still left, so bytes trickling in cannot stretch the timeout.
    while (received_.size() < count && waitInEventLoop(msLeft(deadline)))
        drain();
    return take();
}

QByteArray FakePty::takeUntil(const QByteArray& marker, int timeoutMs, bool* found) {
    const QDeadlineTimer deadline(timeoutMs);
    drain();
    qsizetype at = received_.indexOf(marker);
    while (at < 0 && waitInEventLoop(msLeft(deadline))) {
        drain();
        // Searches the whole buffer again, so a marker split over two reads is found.
        at = received_.indexOf(marker);
    }
    if (found) *found = at >= 0;
    // On a timeout the bytes stay in received_ for a later take.
    if (at < 0) return {};
    const QByteArray before = received_.left(at);
    // The marker itself is dropped: with "#" as marker, "12#34" gives "12" and keeps "34".
    received_.remove(0, at + marker.size());
    return before;
}
