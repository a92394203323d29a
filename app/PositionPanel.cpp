/*
 * Builds the coordinate fields, mode buttons and dials, and turns typed or chosen places into goto
 * requests. The checked mode button decides which pair of fields, dial kinds and offsets nearly
 * every method works on. Positions come in through showAxis1 and showAxis2, are kept as counts and
 * go out to the dials and fields; targets go the other way, from the fields through typedAxis1 and
 * typedAxis2 to gotoWanted. An event filter watches the fields' focus and keys to switch editing
 * on and off. Nothing here talks to the mount: requests and dial presses leave as signals.
 */
#include "app/PositionPanel.h"

#include "app/PanelKit.h"
#include "coords/DialRenderer.h"
#include "platform/ErrorBox.h"
#include "platform/ImageView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <optional>

namespace caelidor {

namespace {

// Setting a field's text lays it out and repaints it even when it is unchanged; most polls
// change only the seconds.
void setTexts(std::initializer_list<QLineEdit*> fields, std::initializer_list<QString> texts) {
    // The two lists are walked in step, with no check on length: each call must give a text for
    // every field, in the same order.
    auto text = texts.begin();
    for (QLineEdit* field : fields) {
        if (field->text() != *text) field->setText(*text);
        ++text;
    }
}

// Text that is not an integer counts as 0; nothing is range-checked.
std::uint16_t typedCount(const QLineEdit* sign, const QLineEdit* whole, const QLineEdit* minutes,
                         const QLineEdit* seconds, std::uint16_t scale) {
    // A null sign means an axis that has none, so never negative. Only an exact "-" counts as
    // minus; an empty sign field reads as plus.
    const bool negative = sign && sign->text() == QLatin1String("-");
    return std::uint16_t(TypedToAngle(typedFieldValue(whole->text()),
                                      typedFieldValue(minutes->text()),
                                      typedFieldValue(seconds->text()), negative, scale));
}

} // namespace

// One axis's row of fields: a sign where the axis has one, the whole part (two digits of
// hours, three of degrees), minutes and seconds.
PositionPanel::Fields PositionPanel::newFields(QWidget* panel, const FieldNames& names) {
    const int y = names.y;
    // Value-initialised, so an axis without a sign name keeps a null sign pointer, which
    // typedCount accepts.
    Fields f{};
    if (names.sign) f.sign = placed(newEdit(panel, names.sign, 1, "+"), panel, 36, y, 6, 13);
    f.whole = names.hours ? placed(newEdit(panel, names.whole, 2, "00"), panel, 51, y, 16, 13)
                          : placed(newEdit(panel, names.whole, 3, "000"), panel, 45, y, 21, 13);
    f.minutes = placed(newEdit(panel, names.minutes, 2, "00"), panel, 75, y, 16, 13);
    f.seconds = placed(newEdit(panel, names.seconds, 2, "00"), panel, 102, y, 16, 13);
    return f;
}

// The order matters: the fields must exist before fields_ gathers them, and fields_ must be full
// before the event filters go on and setEditing paints it.
PositionPanel::PositionPanel(QWidget* area, QWidget* modeBar) : QObject(area) {
    setObjectName(QStringLiteral("position"));

    horizontalButton_ = placed(newSpeedButton(modeBar, "horizontalButton"), modeBar, 1, 1, 64, 41);
    horizontalButton_->setText(QStringLiteral("Azm / Alt"));
    horizontalButton_->setToolTip(QStringLiteral("Coordonnées azimutales"));
    horizontalButton_->setChecked(true);
    equatorialButton_ = placed(newSpeedButton(modeBar, "equatorialButton"), modeBar, 66, 1, 64, 41);
    equatorialButton_->setText(QStringLiteral("AD / Dec"));
    equatorialButton_->setToolTip(QStringLiteral("Coordonnées équatoriales"));
    // Exclusive, so checking one button unchecks the other. That lets horizontal() look at a
    // single button.
    auto* modes = new QButtonGroup(this);
    modes->setExclusive(true);
    modes->addButton(horizontalButton_);
    modes->addButton(equatorialButton_);

    entryBar_ = placed(newPanel(area, "entryBar", true), area, 0, 100, 176, 46);
    horizontalEntry_ =
        placed(newPanel(entryBar_, "horizontalEntry", false), entryBar_, 1, 1, 129, 41);
    equatorialEntry_ =
        placed(newPanel(entryBar_, "equatorialEntry", false), entryBar_, 1, 1, 127, 41);
    // Both entry panels lie at the same place in the bar, so only one may be visible. The
    // horizontal one starts, to agree with the button checked above.
    equatorialEntry_->hide();
    gotoButton_ =
        placed(new QPushButton(QStringLiteral("GOTO"), entryBar_), entryBar_, 131, 1, 41, 41);
    gotoButton_->setObjectName(QStringLiteral("gotoButton"));

    QFrame* const h = horizontalEntry_;
    QFrame* const e = equatorialEntry_;
    azimuthCaption_ = newLabel(h, "azimuthCaption", QStringLiteral("Azm :"));
    altitudeCaption_ = newLabel(h, "altitudeCaption", QStringLiteral("Alt :"));
    azimuthCaption_->move(5, 5);
    altitudeCaption_->move(5, 23);
    azimuth_ = newFields(h, {nullptr, "azimuthDegrees", "azimuthMinutes", "azimuthSeconds", 5});
    altitude_ =
        newFields(h, {"altitudeSign", "altitudeDegrees", "altitudeMinutes", "altitudeSeconds", 23});

    QLabel* rightAscensionCaption = newLabel(e, "rightAscensionCaption", QStringLiteral("AD :"));
    QLabel* declinationCaption = newLabel(e, "declinationCaption", QStringLiteral("Dec :"));
    rightAscensionCaption->move(5, 5);
    declinationCaption->move(5, 23);
    rightAscension_ = newFields(e, {nullptr, "rightAscensionHours", "rightAscensionMinutes",
                                    "rightAscensionSeconds", 5, true});
    declination_ = newFields(e, {"declinationSign", "declinationDegrees", "declinationMinutes",
                                 "declinationSeconds", 23});
    for (QLabel* caption :
         {azimuthCaption_, altitudeCaption_, rightAscensionCaption, declinationCaption})
        caption->adjustSize();

    const QString degree = QString(QChar(0x00B0));
    struct Unit {
        QWidget* panel;
        const char* name;
        QString text;
        int x, y;
    };
    const Unit units[] = {
        {h, "azimuthDegreesUnit", degree, 64, 5},
        {h, "azimuthMinutesUnit", QStringLiteral("'"), 89, 5},
        {h, "azimuthSecondsUnit", QStringLiteral("\""), 114, 5},
        {h, "altitudeDegreesUnit", degree, 64, 23},
        {h, "altitudeMinutesUnit", QStringLiteral("'"), 89, 23},
        {h, "altitudeSecondsUnit", QStringLiteral("\""), 114, 23},
        {e, "rightAscensionHoursUnit", QStringLiteral("h"), 64, 5},
        {e, "rightAscensionMinutesUnit", QStringLiteral("m"), 89, 5},
        {e, "rightAscensionSecondsUnit", QStringLiteral("s"), 114, 5},
        {e, "declinationDegreesUnit", degree, 64, 23},
        {e, "declinationMinutesUnit", QStringLiteral("'"), 89, 23},
        {e, "declinationSecondsUnit", QStringLiteral("\""), 114, 23},
    };
    // Each unit label overlaps the field to its left: minutes cover x 75 to 90 while their unit
    // starts at 89, so the stacking order decides which of the two is seen there.
    for (const Unit& u : units) {
        QLabel* label = placed(newLabel(u.panel, u.name, u.text), u.panel, u.x, u.y, 11, 13);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // Under the fields they touch, as captions are under edit boxes: a field's new text
        // then repaints the field alone, not the caption beside it.
        label->lower();
    }
    // The list that the focus filter, the painting and windowActivated work from; a field left out
    // would neither start editing nor change colour. The null signs of azimuth and right ascension
    // must stay out, as the loops dereference each entry.
    fields_ = {altitude_.sign,          azimuth_.whole,        azimuth_.minutes,
               azimuth_.seconds,        altitude_.whole,       altitude_.minutes,
               altitude_.seconds,       rightAscension_.whole, rightAscension_.minutes,
               rightAscension_.seconds, declination_.sign,     declination_.whole,
               declination_.minutes,    declination_.seconds};

    axis1Dial_ = placed(new ImageView(area), area, 180, 0, 146, 146);
    axis1Dial_->setObjectName(QStringLiteral("axis1Dial"));
    axis2Dial_ = placed(new ImageView(area), area, 180, 150, 146, 146);
    axis2Dial_->setObjectName(QStringLiteral("axis2Dial"));

    // QAbstractButton emits clicked for a user's click but not for setChecked, so showHorizontal
    // and showEquatorial call modeClicked themselves.
    connect(horizontalButton_, &QToolButton::clicked, this,
            [this] { guarded([&] { modeClicked(); }); });
    connect(equatorialButton_, &QToolButton::clicked, this,
            [this] { guarded([&] { modeClicked(); }); });
    connect(gotoButton_, &QPushButton::clicked, this, [this] { guarded([&] { goTo(); }); });
    for (QWidget* w :
         {static_cast<QWidget*>(horizontalEntry_), static_cast<QWidget*>(azimuthCaption_),
          static_cast<QWidget*>(altitudeCaption_)})
        w->installEventFilter(this);
    for (QLineEdit* field : fields_)
        field->installEventFilter(this);
    // The dial's size is read at the press, not captured here, since placeDials can change it. The
    // first axis reports only x and the second only y.
    connect(axis1Dial_, &ImageView::pressed, this,
            [this](Qt::MouseButton, int x, int) { emit axis1DialPressed(x, axis1Dial_->width()); });
    connect(axis2Dial_, &ImageView::pressed, this, [this](Qt::MouseButton, int, int y) {
        emit axis2DialPressed(y, axis2Dial_->height());
    });
    // Every button's release reaches the dial it was pressed on, wherever the pointer is.
    for (ImageView* dial : {axis1Dial_, axis2Dial_})
        connect(dial, &ImageView::released, this, &PositionPanel::dialReleased);

    // Last, to give the fields their resting colour. No one outside can be connected yet, so this
    // first editingChanged reaches no listener.
    setEditing(false);
}

bool PositionPanel::horizontal() const {
    return horizontalButton_->isChecked();
}

QList<QWidget*> PositionPanel::tabOrder() const {
    return {rightAscension_.whole, rightAscension_.minutes, rightAscension_.seconds,
            declination_.sign,     declination_.whole,      declination_.minutes,
            declination_.seconds,  azimuth_.whole,          azimuth_.minutes,
            azimuth_.seconds,      altitude_.sign,          altitude_.whole,
            altitude_.minutes,     altitude_.seconds,       gotoButton_};
}

// Drawn off-screen and handed over in one copy. A poll that changes nothing on a dial
// costs neither a drawing nor a repaint, and one that does repaints only around the
// pointer and arrows.
void PositionPanel::drawDial(ImageView* dial, DialKind kind, double value) {
    // One remembered value per dial kind, not per widget: after a switch of mode the same dial
    // compares with the last value of its new kind, not with the other coordinate's.
    double& previous = lastDrawn_[std::size_t(kind)];
    const DialPicture picture = dialPicture(kind, dial->width(), value, previous, night_);
    // Only after dialPicture has taken the old value; set earlier, it would compare the new value
    // with itself. It is set even when the return below skips the drawing.
    previous = value;
    // Empty when the image shows no known picture. It then never equals the new one, and the whole
    // image counts as changed.
    const std::optional<DialPicture> shown = pictureShownBy(dial->image());
    if (shown == picture) return;
    QImage drawn = renderDial(picture, dial->font());
    const QRegion changed = shown ? dialChange(*shown, picture) : QRegion(drawn.rect());
    dial->setImage(std::move(drawn), changed);
}

AxisReadout PositionPanel::axis1Readout() const {
    return horizontal() ? azimuthReadout(axis1_) : rightAscensionReadout(axis1_);
}

AxisReadout PositionPanel::axis2Readout() const {
    return horizontal() ? altitudeReadout(axis2_) : declinationReadout(axis2_);
}

// The angle is stored first because axis1Readout reads axis1_. The fields are written whatever
// editing_ says, so a caller that must spare a typed target has to ask editing() beforehand.
void PositionPanel::showAxis1(TelescopeAngle angle) {
    axis1_ = angle;
    const AxisReadout r = axis1Readout();
    drawDial(axis1Dial_, horizontal() ? DialKind::Azimuth : DialKind::RightAscension, r.dialValue);
    const Fields& f = horizontal() ? azimuth_ : rightAscension_;
    setTexts({f.whole, f.minutes, f.seconds}, {r.whole, r.minutes, r.seconds});
}

void PositionPanel::showAxis2(TelescopeAngle angle) {
    axis2_ = angle;
    const AxisReadout r = axis2Readout();
    drawDial(axis2Dial_, horizontal() ? DialKind::Altitude : DialKind::Declination, r.dialValue);
    const Fields& f = horizontal() ? altitude_ : declination_;
    setTexts({f.sign, f.whole, f.minutes, f.seconds}, {r.sign, r.whole, r.minutes, r.seconds});
}

// Not a plain getter: drawing moves lastDrawn_ on to the present values, so lastDrawn() must be
// read before this call if the earlier ones are wanted.
PositionPanel::Readout PositionPanel::readout() {
    return drawDials();
}

// The geometry goes first, since drawDial takes the picture's size from the dial's width.
void PositionPanel::placeDials(const QRect& axis1, const QRect& axis2) {
    axis1Dial_->setGeometry(axis1);
    axis2Dial_->setGeometry(axis2);
    drawDials();
}

PositionPanel::Readout PositionPanel::drawDials() {
    const bool h = horizontal();
    const Readout r{h, axis1Readout(), axis2Readout()};
    drawDial(axis1Dial_, h ? DialKind::Azimuth : DialKind::RightAscension, r.axis1.dialValue);
    drawDial(axis2Dial_, h ? DialKind::Altitude : DialKind::Declination, r.axis2.dialValue);
    return r;
}

// The application's palette must already be the new one, since paintFields reads it;
// applyNightVision sets it just before calling this.
void PositionPanel::setNight(bool night) {
    night_ = night;
    paintFields();
    // The same pictures in the other colours, lit arrows included.
    for (ImageView* dial : {axis1Dial_, axis2Dial_}) {
        // Taken from the image instead of through drawDial, which would compare the present value
        // with itself. lastDrawn_ stays as it was.
        std::optional<DialPicture> picture = pictureShownBy(dial->image());
        if (!picture) continue;
        picture->night = night;
        dial->setImage(renderDial(*picture, dial->font()));
    }
}

// Emits even when the state stays the same. Tabbing from minutes to seconds gives a focus-out and
// then a focus-in, so listeners hear false and then true.
void PositionPanel::setEditing(bool editing) {
    editing_ = editing;
    paintFields();
    emit editingChanged(editing);
}

void PositionPanel::paintFields() {
    // From the application and not the widgets, whose own palettes still hold the colour set here
    // last time.
    const QPalette system = QApplication::palette();
    const QColor colour = editing_ ? system.color(QPalette::Base) : system.color(QPalette::Button);
    for (QWidget* w : fields_) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, colour);
        w->setPalette(p);
    }
    for (QWidget* w : {horizontalEntry_, equatorialEntry_}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, colour);
        w->setPalette(p);
    }
}

// Common end of clicks and menu items. modeChanged goes out once the right panel is visible and
// before the focus moves; if a field had the focus, its focus-out then ends editing.
void PositionPanel::modeClicked() {
    horizontalEntry_->setVisible(horizontalButton_->isChecked());
    equatorialEntry_->setVisible(equatorialButton_->isChecked());
    emit modeChanged(horizontal());
    gotoButton_->setFocus(Qt::OtherFocusReason);
}

void PositionPanel::showHorizontal() {
    horizontalButton_->setChecked(true);
    modeClicked();
}

void PositionPanel::showEquatorial() {
    equatorialButton_->setChecked(true);
    modeClicked();
}

// eventFilter ignores the focus-out of a window switch, so editing_ may still be true here
// although the focus has since gone elsewhere. No focus widget at all also ends editing.
void PositionPanel::windowActivated() {
    if (editing_ && !fields_.contains(horizontalEntry_->window()->focusWidget())) setEditing(false);
}

std::uint16_t PositionPanel::typedAxis1() const {
    const Fields& f = horizontal() ? azimuth_ : rightAscension_;
    return typedCount(nullptr, f.whole, f.minutes, f.seconds,
                      horizontal() ? DegreeScale : HourScale);
}

std::uint16_t PositionPanel::typedAxis2() const {
    const Fields& f = horizontal() ? altitude_ : declination_;
    return typedCount(f.sign, f.whole, f.minutes, f.seconds, DegreeScale);
}

// Counts wrap at 65536, as angles do round a circle: typed 100 less an offset of 300 goes out as
// 65336, which is -200. The typed values travel along unreduced.
void PositionPanel::goTo() {
    const std::uint16_t typed1 = typedAxis1(), typed2 = typedAxis2();
    if (horizontal())
        emit gotoWanted(GotoKind::Horizontal, std::uint16_t(typed1 - offsets_.azimuth),
                        std::uint16_t(typed2 - offsets_.altitude), typed1, typed2);
    else
        emit gotoWanted(GotoKind::Equatorial, std::uint16_t(typed1 - offsets_.rightAscension),
                        std::uint16_t(typed2 - offsets_.declination), typed1, typed2);
}

// The request is made from the given counts and not read back from the fields, so it does not
// depend on how finely the texts show them.
void PositionPanel::goToPlace(TelescopeAngle axis1, TelescopeAngle axis2) {
    const bool h = horizontal();
    const AxisReadout r1 = h ? azimuthReadout(axis1) : rightAscensionReadout(axis1);
    const AxisReadout r2 = h ? altitudeReadout(axis2) : declinationReadout(axis2);
    const Fields& f1 = h ? azimuth_ : rightAscension_;
    const Fields& f2 = h ? altitude_ : declination_;
    setTexts({f1.whole, f1.minutes, f1.seconds}, {r1.whole, r1.minutes, r1.seconds});
    setTexts({f2.sign, f2.whole, f2.minutes, f2.seconds},
             {r2.sign, r2.whole, r2.minutes, r2.seconds});
    const std::uint16_t offset1 = h ? offsets_.azimuth : offsets_.rightAscension;
    const std::uint16_t offset2 = h ? offsets_.altitude : offsets_.declination;
    emit gotoWanted(h ? GotoKind::Horizontal : GotoKind::Equatorial, std::uint16_t(axis1 - offset1),
                    std::uint16_t(axis2 - offset2), axis1, axis2);
}

// Only the shown mode's pair is cleared; the other mode keeps its own.
void PositionPanel::resetOffsets() {
    if (horizontal())
        offsets_.azimuth = offsets_.altitude = 0;
    else
        offsets_.rightAscension = offsets_.declination = 0;
}

// Replaces the old pair. GOTO with the same texts then sends 0 on both axes.
void PositionPanel::storeOffsets() {
    (horizontal() ? offsets_.azimuth : offsets_.rightAscension) = typedAxis1();
    (horizontal() ? offsets_.altitude : offsets_.declination) = typedAxis2();
}

// Sums wrap too: an offset of 65336 (-200) plus a typed 300 becomes 100.
void PositionPanel::adjustOffsets() {
    std::uint16_t& axis1 = horizontal() ? offsets_.azimuth : offsets_.rightAscension;
    std::uint16_t& axis2 = horizontal() ? offsets_.altitude : offsets_.declination;
    axis1 = std::uint16_t(axis1 + typedAxis1());
    axis2 = std::uint16_t(axis2 + typedAxis2());
}

// Escape leaves the fields for GOTO, Enter also presses it. True when the key is taken.
bool PositionPanel::fieldKey(QChar key) {
    if (key != QChar(27) && key != QChar(13)) return false;
    // The focus-out this causes ends editing first, so in an active window editingChanged(false)
    // precedes gotoWanted.
    gotoButton_->setFocus(Qt::OtherFocusReason);
    if (key == QChar(13)) goTo();
    return true;
}

// Focus and typed characters of the entry fields, and clicks on the horizontal panel's
// empty part and captions.
bool PositionPanel::eventFilter(QObject* watched, QEvent* e) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field && fields_.contains(field)) {
        switch (e->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            // Switching windows or opening a menu is not leaving the field: the offset
            // commands read what is being typed, so the poll must stay paused meanwhile.
            const auto reason = static_cast<QFocusEvent*>(e)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) break;
            guarded([&] { setEditing(e->type() == QEvent::FocusIn); });
            break;
        }
        case QEvent::KeyPress: {
            const QString text = static_cast<QKeyEvent*>(e)->text();
            // Keys without text, such as the arrows or Shift, go on to the field.
            if (text.isEmpty()) break;
            bool taken = false;
            guarded([&] { taken = fieldKey(text.front()); });
            // True keeps the key from the line edit; false lets it be typed as usual.
            return taken;
        }
        default:
            break;
        }
        return false;
    }
    if (e->type() == QEvent::MouseButtonRelease &&
        (watched == horizontalEntry_ || watched == azimuthCaption_ ||
         watched == altitudeCaption_)) {
        auto* w = static_cast<QWidget*>(watched);
        // The release may come from outside the widget, since the press grabs the mouse: dragging
        // off before letting go cancels the click. Focusing the degrees field starts editing
        // through the filter above.
        if (w->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint()))
            azimuth_.whole->setFocus(Qt::MouseFocusReason);
    }
    return false;
}

} // namespace caelidor
