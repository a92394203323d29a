// Start-up, activation and shutdown of the main window.
#include "app/Unit1.h"

#include "about/APropos.h"
#include "platform/Application.h"
#include "platform/ComPort.h"
#include "platform/ErrorBox.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace caelidor;

void TForm1::FormCreate() {
    APropos1->SetFilename(ExeName());
    FRxBuffer = ReplyAssembler();
    SetEditing(false);
    BuildPortMenu();
    LoadSettings(); // after the port menu: reading the port checks its item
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
    // The mount stops first: a failed save below waits on the user's answer.
    StopBeforeClose();
    // A failed save is shown; the port is closed and the program ends all the same.
    guarded([&] { SaveSettings(); });
    ComPort1->Close();
}
