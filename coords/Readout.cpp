// The coordinate mode, the readout and entry panel, and editing mode.
#include "app/Unit1.h"

#include "coords/Angles.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace caelidor;

namespace {

// Pairs fields with texts by position. Only the field list bounds the loop, so a call must pass at
// least as many texts as fields, in the same order.
void setTexts(std::initializer_list<QLineEdit*> fields, std::initializer_list<QString> texts) {
    auto text = texts.begin();
    for (QLineEdit* field : fields)
        field->setText(*text++);
}

} // namespace

bool TForm1::horizontalMode() const {
    return SBAzmAlt->isChecked();
}

// Formatting also draws: the dial value from the readout goes straight to the dial, so each of
// these four calls moves a pointer as well as returning text.
AxisReadout TForm1::FormatAzimuth(TelescopeAngle Angle) {
    AxisReadout r = azimuthReadout(Angle);
    DrawAzimuthDial(r.dialValue);
    return r;
}

AxisReadout TForm1::FormatAltitude(TelescopeAngle Angle) {
    AxisReadout r = altitudeReadout(Angle);
    DrawAltitudeDial(r.dialValue);
    return r;
}

AxisReadout TForm1::FormatRightAscension(TelescopeAngle Angle) {
    AxisReadout r = rightAscensionReadout(Angle);
    DrawRightAscensionDial(r.dialValue);
    return r;
}

AxisReadout TForm1::FormatDeclination(TelescopeAngle Angle) {
    AxisReadout r = declinationReadout(Angle);
    DrawDeclinationDial(r.dialValue);
    return r;
}

// Keeps the raw angle first, then lets the checked mode button choose both the formatter, with its
// dial, and the row of fields that is filled.
void TForm1::ShowAxis1Position(TelescopeAngle Value) {
    FAxis1 = Value;
    if (horizontalMode()) {
        const AxisReadout r = FormatAzimuth(Value);
        setTexts({Edit6, Edit7, Edit8}, {r.whole, r.minutes, r.seconds});
    } else {
        const AxisReadout r = FormatRightAscension(Value);
        setTexts({Edit1, Edit2, Edit3}, {r.whole, r.minutes, r.seconds});
    }
}

// Unlike axis 1, this axis has a separate field for the sign, so the sign must stay first in both
// lists.
void TForm1::ShowAxis2Position(TelescopeAngle Value) {
    FAxis2 = Value;
    if (horizontalMode()) {
        const AxisReadout r = FormatAltitude(Value);
        setTexts({Edit5, Edit9, Edit10, Edit11}, {r.sign, r.whole, r.minutes, r.seconds});
    } else {
        const AxisReadout r = FormatDeclination(Value);
        setTexts({Edit4, Edit12, Edit13, Edit15}, {r.sign, r.whole, r.minutes, r.seconds});
    }
}

void TForm1::SetEditing(bool Editing) {
    FEditing = Editing;
    const QPalette system = QApplication::palette();
    const QColor colour = Editing ? system.color(QPalette::Base) : system.color(QPalette::Button);
    // Each palette is copied from its widget and only one colour role is replaced, so the widget
    // keeps its other colours.
    for (QWidget* w : EntryFields) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, colour);
        w->setPalette(p);
    }
    for (QWidget* w : {Panel6, Panel7}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, colour);
        w->setPalette(p);
    }
    // Starting an active QTimer restarts its interval, so a repeated call with false leaves a
    // running timer alone.
    if (FEditing)
        Timer1->stop();
    else if (!Timer1->isActive())
        Timer1->start();
}

// Copies the state of the two mode buttons to the panels and menu items instead of toggling them,
// so it can run repeatedly. The menu handlers check their button first and then call this.
void TForm1::SBAzmAltClick() {
    Panel6->setVisible(SBAzmAlt->isChecked());
    Panel7->setVisible(SBADDec->isChecked());
    AzmAlt1->setChecked(SBAzmAlt->isChecked());
    ADDec1->setChecked(SBADDec->isChecked());
    Button1->setFocus(Qt::OtherFocusReason);
}

void TForm1::AzmAlt1Click() {
    SBAzmAlt->setChecked(true);
    SBAzmAltClick();
}

void TForm1::ADDec1Click() {
    SBADDec->setChecked(true);
    SBAzmAltClick();
}

void TForm1::Panel6Click() {
    Edit6->setFocus(Qt::MouseFocusReason);
}

void TForm1::Edit6Enter() {
    SetEditing(true);
}

void TForm1::Edit6Exit() {
    SetEditing(false);
}

// Acts only while a line edit has the focus. Key is passed by reference, and a handled key is set
// to null so that the caller can see it was used. Escape only leaves the field; Enter leaves it
// and then runs Button1Click.
void TForm1::FormKeyPress(QChar& Key) {
    if (!qobject_cast<QLineEdit*>(focusWidget())) return;
    if (Key == QChar(27)) {
        Button1->setFocus(Qt::OtherFocusReason);
        Key = QChar();
    } else if (Key == QChar(13)) {
        Button1->setFocus(Qt::OtherFocusReason);
        Key = QChar();
        Button1Click();
    }
}
