// The coordinate mode, the readout and entry panel, and editing mode.
#include "app/Unit1.h"

#include "coords/Angles.h"
#include "mount/Mount.h"
#include "platform/ErrorBox.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace caelidor;

namespace {

// Setting a field's text lays it out and repaints it even when it is unchanged; most polls
// change only the seconds.
void setTexts(std::initializer_list<QLineEdit*> fields, std::initializer_list<QString> texts) {
    // texts has its own iterator, advanced once per field, so each call must list its texts in the
    // order of its fields and never fewer of them.
    auto text = texts.begin();
    for (QLineEdit* field : fields) {
        if (field->text() != *text) field->setText(*text);
        ++text;
    }
}

} // namespace

// SBAzmAlt alone decides the mode; whenever it is unchecked, the position is read as equatorial.
bool TForm1::horizontalMode() const {
    return SBAzmAlt->isChecked();
}

// Like the three functions below, this hands the value to the dial as well as returning the text,
// so a caller that wants only the text still causes a drawing.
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

void TForm1::ShowAxis1Position(TelescopeAngle Value) {
    // Kept as received, whatever the mode, so the same raw value can be read again after a mode
    // switch.
    FAxis1 = Value;
    if (horizontalMode()) {
        const AxisReadout r = FormatAzimuth(Value);
        setTexts({Edit6, Edit7, Edit8}, {r.whole, r.minutes, r.seconds});
    } else {
        const AxisReadout r = FormatRightAscension(Value);
        setTexts({Edit1, Edit2, Edit3}, {r.whole, r.minutes, r.seconds});
    }
}

// Differs from axis 1 in having a sign field in both modes, which goes first in both lists.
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
    // Nothing is skipped when the state is unchanged. Tabbing between two fields runs this with
    // false and then true, so the poll is released and paused again.
    FEditing = Editing;
    // Taken from the application and not from a widget, since each widget's palette has been
    // recoloured by the previous call.
    const QPalette system = QApplication::palette();
    const QColor colour = Editing ? system.color(QPalette::Base) : system.color(QPalette::Button);
    for (QWidget* w : EntryFields) {
        // Each widget's palette is copied and one role replaced, so its other colours survive.
        QPalette p = w->palette();
        p.setColor(QPalette::Base, colour);
        w->setPalette(p);
    }
    for (QWidget* w : {Panel6, Panel7}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, colour);
        w->setPalette(p);
    }
    // Typing a target stops the readout from overwriting it.
    mount->pausePoll(FEditing);
}

// Serves both mode buttons and both menu items: it works from the checked states, which must be
// set before the call. The panels, the mount's position kind and the menu ticks are all brought in
// line with them here.
void TForm1::SBAzmAltClick() {
    Panel6->setVisible(SBAzmAlt->isChecked());
    Panel7->setVisible(SBADDec->isChecked());
    mount->setPositionKind(SBAzmAlt->isChecked() ? PositionKind::Horizontal
                                                 : PositionKind::Equatorial);
    AzmAlt1->setChecked(SBAzmAlt->isChecked());
    ADDec1->setChecked(SBADDec->isChecked());
    // Takes the focus away from an entry field, whose exit handler then ends editing and lets the
    // poll run again.
    Button1->setFocus(Qt::OtherFocusReason);
}

void TForm1::AzmAlt1Click() {
    // setChecked does not emit clicked, so the handler is called explicitly.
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

void TForm1::FormKeyPress(QChar& Key) {
    // Escape and Enter are special only while a line edit has the focus; otherwise Key is left as
    // it came.
    if (!qobject_cast<QLineEdit*>(focusWidget())) return;
    if (Key == QChar(27)) {
        Button1->setFocus(Qt::OtherFocusReason);
        // A null Key is how the caller learns that the key was taken: entryPanelEvent returns
        // key.isNull().
        Key = QChar();
    } else if (Key == QChar(13)) {
        // The focus moves first, so Edit6Exit has ended editing before Button1Click runs. Key is
        // cleared before that call too, and stays taken even if the call throws.
        Button1->setFocus(Qt::OtherFocusReason);
        Key = QChar();
        Button1Click();
    }
}

// Focus and typed characters of the entry fields, and clicks on the horizontal panel's
// empty part and captions. True when the event is consumed.
bool TForm1::entryPanelEvent(QObject* watched, QEvent* e) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field && EntryFields.contains(field)) {
        switch (e->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            // Switching windows or opening a menu is not leaving the field: the offset
            // commands read what is being typed, so the poll must stay paused meanwhile.
            const auto reason = static_cast<QFocusEvent*>(e)->reason();
            // Leaving the switch returns false, so the field still handles the event itself and
            // only the editing state stays as it was.
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) break;
            guarded([&] { e->type() == QEvent::FocusIn ? Edit6Enter() : Edit6Exit(); });
            break;
        }
        case QEvent::KeyPress: {
            const QString text = static_cast<QKeyEvent*>(e)->text();
            // A key without text, such as an arrow, has no first character to test and is left to
            // the field.
            if (text.isEmpty()) break;
            QChar key = text.front();
            guarded([&] { FormKeyPress(key); });
            return key.isNull();
        }
        default:
            break;
        }
        return false;
    }
    if (e->type() == QEvent::MouseButtonRelease &&
        (watched == Panel6 || watched == Label15 || watched == Label16)) {
        auto* w = static_cast<QWidget*>(watched);
        // Only a release inside the widget counts as a click; pressing and dragging off it does
        // nothing. The focus this gives Edit6 starts editing through the FocusIn case.
        if (w->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint()))
            guarded([&] { Panel6Click(); });
    }
    return false;
}
