// Start-up, activation and shutdown of the main window.
#include "app/Unit1.h"

#include "about/APropos.h"
#include "platform/Application.h"
#include "platform/ComPort.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace caelidor;

void TForm1::FormCreate() {
    APropos1->SetFilename(ExeName());
    FRxBuffer = ReplyAssembler();
    SetEditing(false);
    BuildPortMenu();
    ShowAxis1Position(0);
    ShowAxis2Position(0);
    KeyHeld.reset();
    BuildRateMenus();       // selects the fifth rate
    InstallMotionKeyHook(); // last: keys act only once everything else is in place
}

void TForm1::FormActivate() {
    Button2->setFocus(Qt::OtherFocusReason);
    // A field that had the focus when the user left the window gets no focus-out of its own
    // on the way back: end editing as its exit would.
    if (FEditing && !EntryFields.contains(focusWidget())) Edit6Exit();
}

void TForm1::FormClose() {
    Timer1->stop();
    Timer2->stop();
    StopBeforeClose();
    ComPort1->Close();
}
