// Start-up, activation and shutdown of the main window.
#include "app/Unit1.h"

#include "about/APropos.h"
#include "app/JournalPanel.h"
#include "platform/Application.h"
#include "mount/Mount.h"
#include "platform/ErrorBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

using namespace caelidor;

void TForm1::FormCreate() {
    APropos1->SetFilename(ExeName());
    SetEditing(false);
    BuildPortMenu();
    LoadSettings(); // after the port menu: reading the port checks its item
    StartSharing();
    ShowAxis1Position(0);
    ShowAxis2Position(0);
    KeyHeld.reset();
    BuildRateMenus();       // selects the fifth rate
    // A program sharing the line may start a slew before we send any frame of our own.
    mount->setStopMode(checkedTrackMode());
    InstallMotionKeyHook(); // last: keys act only once everything else is in place
}

void TForm1::FormActivate() {
    Button2->setFocus(Qt::OtherFocusReason);
    // A field that had the focus when the user left the window gets no focus-out of its own
    // on the way back: end editing as its exit would.
    if (FEditing && !EntryFields.contains(focusWidget())) Edit6Exit();
}

void TForm1::FormClose() {
    mount->pausePoll(true);
    journal->stopClock();
    // The mount stops first: a failed save below waits on the user's answer.
    StopBeforeClose();
    // A failed save is shown; the port is closed and the program ends all the same.
    guarded([&] { SaveSettings(); });
    mount->closePort();
}

// Logout, a closed terminal or Ctrl+C: the same close as the window's own. Nobody is left
// to answer a box, so what goes wrong on the way is said on standard error instead.
void TForm1::EndFromOutside() {
    setErrorSink([](const QString& message) {
        std::fprintf(stderr, "caelidor: %s\n", qPrintable(errorBoxText(message)));
    });
    // Bounded: a dialog that refused to close must not keep us here.
    for (int n = 0; n < 8; ++n) {
        QWidget* open = QApplication::activePopupWidget();
        if (!open) open = QApplication::activeModalWidget();
        if (!open) break;
        open->close();
    }
    close();
}
