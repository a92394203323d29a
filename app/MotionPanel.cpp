#include "app/MotionPanel.h"

#include "app/PanelKit.h"
#include "motion/TrackRates.h"
#include "mount/Mount.h"
#include "platform/ErrorBox.h"
#include "platform/KeyRepeat.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

namespace caelidor {

namespace {

QIcon stopGlyph() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.fillRect(2, 2, 12, 12, QColor(128, 0, 0));
    return QIcon(pixmap);
}

} // namespace

MotionPanel::MotionPanel(Mount* mount, QWidget* window, QWidget* rateBar, QWidget* stopBar,
                         QMenu* rateMenu)
    : QObject(window), mount_(mount), window_(window) {
    setObjectName(QStringLiteral("motion"));
    rateButton_ =
        placed(new QPushButton(QStringLiteral("Track rate"), rateBar), rateBar, 1, 1, 129, 41);
    rateButton_->setObjectName(QStringLiteral("rateButton"));
    rateButton_->setToolTip(QStringLiteral("Track rate"));
    stopButton_ = placed(newSpeedButton(stopBar, "stopButton"), stopBar, 131, 1, 41, 41);
    stopButton_->setCheckable(false);
    stopButton_->setIcon(stopGlyph());
    stopButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ratePopup_ = new QMenu(window);
    ratePopup_->setObjectName(QStringLiteral("ratePopup"));

    auto* menuGroup = new QActionGroup(this);
    auto* popupGroup = new QActionGroup(this);
    for (int n = 1; n <= int(TrackRateTable.size()); ++n) {
        const std::uint16_t rate = TrackRateTable[n - 1];
        const QString caption = trackRateCaption(n, rate);
        const QKeySequence key(Qt::Key(Qt::Key_F1 + n - 1));
        auto make = [&](QMenu* menu, QActionGroup* group, const QString& name) {
            QAction* item = menu->addAction(caption);
            item->setObjectName(name);
            item->setData(rate);
            item->setCheckable(true);
            item->setShortcut(key);
            group->addAction(item);
            return item;
        };
        popupRates_.append(make(ratePopup_, popupGroup, QStringLiteral("popupRate%1").arg(n)));
        menuRates_.append(make(rateMenu, menuGroup, QStringLiteral("rate%1").arg(n)));
        // Both menus show F1..F9, but one live shortcut per key: the main menu's. The
        // popup's own answer only while it is open.
        popupRates_.back()->setShortcutContext(Qt::WidgetShortcut);
        menuRates_.back()->setShortcutContext(Qt::WindowShortcut);
    }
    chooseRate(menuRates_[4]);
    // A program sharing the line may start a slew before we send any frame of our own.
    mount_->setStopMode(trackingMode_);

    for (QActionGroup* group : {menuGroup, popupGroup})
        connect(group, &QActionGroup::triggered, this,
                [this](QAction* item) { guarded([&] { chooseRate(item); }); });
    connect(rateButton_, &QPushButton::clicked, this,
            [this] { guarded([&] { openRatePopup(); }); });
    connect(stopButton_, &QToolButton::clicked, this, [this] { guarded([&] { stop(); }); });
}

QList<QWidget*> MotionPanel::tabOrder() const {
    return {rateButton_};
}

void MotionPanel::focusRateButton() {
    rateButton_->setFocus(Qt::OtherFocusReason);
}

void MotionPanel::chooseRate(QAction* item) {
    if (const int at = menuRates_.indexOf(item); at >= 0) popupRates_[at]->setChecked(true);
    if (const int at = popupRates_.indexOf(item); at >= 0) menuRates_[at]->setChecked(true);
    item->setChecked(true);
    rate_ = std::uint16_t(item->data().toUInt());
    rateButton_->setText(item->text());
}

void MotionPanel::openRatePopup() {
    // The button's design place in its panel, taken as a point of the client area (the
    // panel sits at the origin): the popup opens one pixel right of it, just below it.
    auto* bar = static_cast<QFrame*>(rateButton_->parentWidget());
    const int border = bar->frameWidth();
    const QPoint corner =
        bar->parentWidget()->mapToGlobal(rateButton_->pos() - QPoint(border, border));
    ratePopup_->popup(QPoint(corner.x() + 1, corner.y() + rateButton_->height() + 1));
}

void MotionPanel::chooseTrackingMode(std::uint8_t mode) {
    trackingMode_ = mode;
    mount_->setTrackingMode(mode);
}

void MotionPanel::stop() {
    mount_->setTrackingMode(trackingMode_);
}

void MotionPanel::start(Motion motion) {
    const SlewCommand c = slewCommand(motion, invertX_, invertY_);
    mount_->slew(c.axis, c.direction, rate_);
}

void MotionPanel::axis1DialPressed(int x, int width) {
    if (const auto motion = horizontalDialMotion(x, width)) start(*motion);
}

void MotionPanel::axis2DialPressed(int y, int height) {
    if (const auto motion = verticalDialMotion(y, height)) start(*motion);
}

void MotionPanel::keyDown(std::uint16_t key) {
    // Following a satellite, an arrow as Escape or End is the one stop: its release is not.
    if (mount_->tracking()) {
        stop();
        return;
    }
    if (!keysHeld_[key]) {
        if (const auto motion = motionOfKey(VirtualKey(key)))
            start(*motion);
        else if (key == VK_ESCAPE || key == VK_END)
            stop();
    }
    keysHeld_[key] = true;
}

void MotionPanel::keyUp(std::uint16_t key) {
    if (motionOfKey(VirtualKey(key)) && keysHeld_[key]) stop();
    keysHeld_[key] = false;
}

void MotionPanel::endHolds() {
    // Cleared first: a held key must start a new slew at its next press even if this
    // stop fails; a failed stop leaves the slew marked as running, so the next occasion
    // tries again.
    keysHeld_.reset();
    // Following a satellite is no held key: losing the focus leaves it running.
    if (mount_->slewMayRun() && !mount_->tracking()) stop();
}

void MotionPanel::startKeyHook() {
    qApp->installEventFilter(this);
    // Make the X server report a held key as repeated presses and one release, so a held
    // arrow sends one slew frame and one stop.
    enableDetectableAutoRepeat();
}

// The key reaches several objects (the window, then the focused widget and its parents):
// act once, where it enters the program, on the window of one of our own forms. The error
// box, the save dialog and open menus are left alone, as their own modal loops would be.
bool MotionPanel::isHookedWindow(QObject* watched) const {
    if (!watched->isWindowType()) return false;
    auto* window = static_cast<QWindow*>(watched);
    if (window == window_->windowHandle()) return true;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window) return top->inherits("AboutDialog");
    return false;
}

bool MotionPanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const auto vk = motionKeyFromQt(key->key());
    if (!vk) return false;

    // The release of a key whose press was handled always stops, whatever modifier came
    // down meanwhile and whichever window it is aimed at (each key event enters through
    // exactly one window, so this acts once).
    if (type == QEvent::KeyRelease && !key->isAutoRepeat() && keysHeld_[*vk] &&
        watched->isWindowType()) {
        guarded([&] { keyUp(*vk); });
        return true;
    }
    // With Alt the keys are system keys, which the hook does not handle.
    if ((key->modifiers() & Qt::AltModifier) || !isHookedWindow(watched)) return false;
    const bool inField = qobject_cast<QLineEdit*>(window_->focusWidget()) != nullptr;

    if (type == QEvent::KeyPress) {
        if (inField) return false;
        guarded([&] { keyDown(*vk); });
        return true;
    }
    // Auto-repeat shows as release+press pairs where the server cannot hide it: the key is
    // still down, so neither half may stop or start anything.
    if (key->isAutoRepeat()) return !inField || keysHeld_[*vk];
    if (inField) return false;
    guarded([&] { keyUp(*vk); });
    return true;
}

} // namespace caelidor
