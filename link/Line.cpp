// The one place that puts frames on the line.
#include "app/Unit1.h"

#include "platform/ComPort.h"

// Commands go out whether or not the port is open: a closed port refuses the write, and
// the user sees why.
void TForm1::writeFrame(const QByteArray& frame) {
    ComPort1->Write(frame.constData(), int(frame.size()));
}

// The poll asks only while connected and waits until its byte is handed over.
void TForm1::writePositionRequest(const QByteArray& frame) {
    if (ComPort1->Connected()) ComPort1->WriteStr(frame, true);
}
