// The one place that puts frames on the line.
#include "app/Unit1.h"

#include "platform/ComPort.h"

#include <cerrno>

// Commands go out whether or not the port is open: a closed port refuses the write, and
// the user sees why.
void TForm1::writeFrame(const QByteArray& frame) {
    ComPort1->Write(frame.constData(), int(frame.size()));
    FPollStalled = false;
}

// The poll asks only while connected and waits until its byte is handed over. A line
// that stopped taking bytes would cost a second and a box on every poll: after one
// time-out the poll stays quiet until another frame goes through or the user reconnects.
void TForm1::writePositionRequest(const QByteArray& frame) {
    if (!ComPort1->Connected() || FPollStalled) return;
    try {
        ComPort1->WriteStr(frame, true);
    } catch (const caelidor::EComIO& e) {
        FPollStalled = e.Code() == ETIMEDOUT;
        throw;
    }
}
