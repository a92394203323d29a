// The position poll and the reply handler.
#include "app/Unit1.h"

#include "platform/ComPort.h"
#include "platform/TShape.h"

#include <QToolButton>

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
    Shape1->setBrushColor(QColor(0, 255, 0));
    FRxBuffer.feed(text, [this](const PositionReply& reply) {
        ShowAxis1Position(reply.axis1);
        ShowAxis2Position(reply.axis2);
    });
}
