// Start-up, activation and shutdown of the main window.
#include "app/Unit1.h"

#include "platform/ComPort.h"
#include "platform/ErrorBox.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

using namespace caelidor;

void TForm1::FormCreate() {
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
    // A failed save is shown; the port is closed and the program ends all the same.
    guarded([&] { SaveSettings(); });
    ComPort1->Close();
}

bool TForm1::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::WindowActivate:
        guarded([&] { FormActivate(); });
        break;
    case QEvent::WindowDeactivate:
        guarded([&] { FormDeactivate(); });
        break;
    case QEvent::Move:
        guarded([&] { RememberWindowPlace(); });
        break;
    default:
        break;
    }
    return QMainWindow::event(e);
}

void TForm1::closeEvent(QCloseEvent* e) {
    guarded([&] { FormClose(); });
    e->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field && EntryFields.contains(field)) {
        switch (e->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            // Switching windows or opening a menu is not leaving the field: the offset
            // commands read what is being typed, so the poll must stay paused meanwhile.
            const auto reason = static_cast<QFocusEvent*>(e)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) break;
            guarded([&] { e->type() == QEvent::FocusIn ? Edit6Enter() : Edit6Exit(); });
            break;
        }
        case QEvent::KeyPress: {
            const QString text = static_cast<QKeyEvent*>(e)->text();
            if (text.isEmpty()) break;
            QChar key = text.front();
            guarded([&] { FormKeyPress(key); });
            if (key.isNull()) return true;
            break;
        }
        default:
            break;
        }
        return QMainWindow::eventFilter(watched, e);
    }
    if (e->type() == QEvent::MouseButtonRelease &&
        (watched == Panel6 || watched == Label15 || watched == Label16)) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint()))
            guarded([&] { Panel6Click(); });
    }
    return QMainWindow::eventFilter(watched, e);
}
