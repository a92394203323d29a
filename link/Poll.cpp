// The position poll and the reply handler.
#include "app/Unit1.h"

#include "link/SharedLine.h"
#include "platform/ComPort.h"
#include "platform/TShape.h"

#include <QToolButton>

#include <optional>

using namespace caelidor;

void TForm1::Timer1Timer() {
    const PositionKind kind =
        SBAzmAlt->isChecked() ? PositionKind::Horizontal : PositionKind::Equatorial;
    writePositionRequest(positionRequestFrame(kind));
    Shape1->setBrushColor(Qt::red);
}

void TForm1::ComPort1RxChar(int InQue) {
    QByteArray text;
    ComPort1->ReadStr(text, InQue);
    // Answers to programs sharing the line go to them, never to the readout.
    text = Line1->received(text);
    Shape1->setBrushColor(QColor(0, 255, 0));
    // Every reply is decoded, but a burst is drawn once, with its last reply: that is all
    // a user could see of it, and drawing each one would hold the event loop.
    std::optional<PositionReply> last;
    FRxBuffer.feed(text, [&last](const PositionReply& reply) { last = reply; });
    if (!last) return;
    ShowAxis1Position(last->axis1);
    ShowAxis2Position(last->axis2);
}
