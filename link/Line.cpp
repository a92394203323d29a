// The one place that puts frames on the line.
#include "app/Unit1.h"

#include "link/SharedLine.h"
#include "platform/ComPort.h"

#include <cerrno>

using namespace caelidor;

// Commands go out whether or not the port is open: a closed port refuses the write, and
// the user sees why.
void TForm1::writeFrame(const QByteArray& frame) {
    Line1->write(frame);
}

// A stop waits behind nothing, a sharing program's frame included.
void TForm1::writeStop(const QByteArray& frame) {
    Line1->writeStop(frame);
}

// The poll asks only while connected and never waits: a line that takes nothing now skips
// this tick, and every tick tries again, so polling resumes by itself once the line moves.
// A line that has taken nothing for as long as a waiting write would have waited is shown
// once, with the same message.
void TForm1::writePositionRequest(const QByteArray& frame) {
    if (!ComPort1->Connected()) return;
    if (Line1->writeAvailable(frame) > 0) {
        FPollRefused.invalidate();
        FPollStalled = false;
        return;
    }
    if (!FPollRefused.isValid()) FPollRefused.start();
    if (FPollStalled || FPollRefused.elapsed() < TComPort::writeTimeoutMs(int(frame.size())))
        return;
    FPollStalled = true;
    throw EComIO("Operation failed: ", ETIMEDOUT);
}
