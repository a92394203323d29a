// Moving the telescope by hand: the motion keys (a hook that sees them before any widget),
// presses on the dials, the stop button, the slew rate (its button, popup and menu) and
// the tracking mode a stop returns to. A slew runs while its key or button is held; every
// press that may have started one is followed by a stop, and whatever may keep a release
// from us (the window left, a menu opened) stops at once. It asks the mount directly:
// whether a slew went out decides whether its key counts as held.
#pragma once

#include "link/Frames.h"
#include "motion/MotionKeys.h"

#include <QObject>
#include <QVector>

#include <bitset>
#include <cstdint>

class QAction;
class QActionGroup;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;

namespace caelidor {

class Mount;

class MotionPanel : public QObject {
    Q_OBJECT
public:
    // rateBar and stopBar: the bordered panels its two buttons go in; rateMenu: the main
    // menu's rate submenu, which it fills. Its calls on the mount throw as the mount's do.
    MotionPanel(Mount* mount, QWidget* window, QWidget* rateBar, QWidget* stopBar, QMenu* rateMenu);

    // The rate the next slew runs at.
    std::uint16_t rate() const { return rate_; }
    // The mode every stop sends.
    std::uint8_t trackingMode() const { return trackingMode_; }
    // Per key code: a handled press of the key has been seen and its release has not.
    const std::bitset<65536>& keysHeld() const { return keysHeld_; }
    QList<QWidget*> tabOrder() const;
    void focusRateButton();

    // Read when a slew starts; changing them later changes nothing until the next one.
    void setInvertX(bool inverted) { invertX_ = inverted; }
    void setInvertY(bool inverted) { invertY_ = inverted; }
    // A mode chosen in the menu: sent at once, and the stop from then on.
    void chooseTrackingMode(std::uint8_t mode);
    // A mode a sharing program set: already on the hand control, the stop from then on.
    void takeTrackingMode(std::uint8_t mode) { trackingMode_ = mode; }
    // Keys act from now on (last at start-up, once everything else is in place).
    void startKeyHook();

    void axis1DialPressed(int x, int width);
    void axis2DialPressed(int y, int height);
    // The tracking mode, which ends every manual slew.
    void stop();
    // The window went away (deactivated, hidden, minimised) or a menu took the pointer and
    // the keyboard: a release may never reach us, so stop now if anything may be moving.
    void endHolds();
    // The line is gone or closing: no held key may stop or start anything on it.
    void forgetKeys() { keysHeld_.reset(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start(Motion motion);
    void keyDown(std::uint16_t key);
    void keyUp(std::uint16_t key);
    bool isHookedWindow(QObject* watched) const;
    void chooseRate(QAction* item);
    void openRatePopup();

    Mount* mount_;
    QWidget* window_;
    QPushButton* rateButton_;
    QToolButton* stopButton_;
    QMenu* ratePopup_;
    QVector<QAction*> menuRates_, popupRates_;
    std::uint16_t rate_ = 0;
    std::uint8_t trackingMode_ = 1;
    bool invertX_ = false, invertY_ = false;
    std::bitset<65536> keysHeld_;
};

} // namespace caelidor
