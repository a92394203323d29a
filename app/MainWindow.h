// The main window: it builds the menus and the panels, applies the layouts and the
// settings, and wires the panels to the mount. The panels own their widgets and state;
// the mount alone speaks to the hand control.
#pragma once

#include "coords/NightColours.h"
#include "app/ProgramClock.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>

class QAction;
class QActionGroup;
class QFrame;
class QMenu;
class QToolButton;
class AboutBox;

namespace caelidor {
class JournalPanel;
class MotionPanel;
class Mount;
class PositionPanel;
class Lamp;
class SkySide;
} // namespace caelidor

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    caelidor::Mount* mount() const { return mount_; }
    caelidor::PositionPanel* position() const { return position_; }
    caelidor::MotionPanel* motion() const { return motion_; }
    caelidor::JournalPanel* journal() const { return journal_; }
    caelidor::SkySide* sky() const { return sky_; }
    // The one clock of the journal and the sky.
    const caelidor::ProgramClock& clock() const { return clock_; }
    // Normal, horizontal or vertical (0, 1, 2): any other index is the normal one.
    void applyLayout(std::uint8_t index);
    std::uint8_t layoutIndex() const { return layout_; }
    // The COM port number the next connection opens.
    std::uint8_t portNumber() const { return portNumber_; }

    // Logout, a closed terminal or Ctrl+C: the same close as the window's own.
    void endFromOutside();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildPanels();
    void buildMenus();
    void wirePanels();
    void start();
    void activated();
    void deactivated();
    void closing();

    // Settings file and window place (Settings.cpp), layouts and always on top (Layout.cpp).
    void loadSettings();
    void saveSettings();
    void rememberWindowPlace();
    void applyTopmost();
    // Night vision on or off as its menu item says (Night.cpp); the lamp in its colours.
    void applyNightVision();
    void showLamp(caelidor::LampState state);

    // The port menu, the connect toggle and the share (Connection.cpp).
    void buildPortMenu();
    void choosePort(QAction* item);
    void connectClicked();
    void lineLost();
    void stopBeforeClose();
    void startSharing();
    void showSharing(int clients);
    void showVersion();

    void addJournalEntry();
    void showAbout();

    caelidor::ProgramClock clock_ = caelidor::ProgramClock::fromEnvironment();
    caelidor::Mount* mount_;
    caelidor::PositionPanel* position_;
    caelidor::MotionPanel* motion_;
    caelidor::JournalPanel* journal_;
    caelidor::SkySide* sky_;
    AboutBox* aboutBox_;

    QWidget* clientArea_;
    QToolButton* connectButton_;
    caelidor::Lamp* linkLamp_;

    QMenu* portMenu_;
    QActionGroup* ports_;
    QAction* connectAction_;
    QAction *horizontalAction_, *equatorialAction_;
    QMenu* trackModeMenu_;
    QMenu* rateMenu_;
    QAction *invertXAction_, *invertYAction_;
    QAction *resetOffsetsAction_, *storeOffsetsAction_, *adjustOffsetsAction_;
    QAction* alwaysOnTopAction_;
    QAction* nightVisionAction_;
    QAction *normalLayoutAction_, *horizontalLayoutAction_, *verticalLayoutAction_;
    QAction *addEntryAction_, *saveJournalAction_;
    QAction* aboutAction_;

    std::uint8_t layout_ = 0;
    caelidor::LampState lamp_ = caelidor::LampState::Idle;
    std::uint8_t portNumber_ = 1;
    // Where other programs reach the hand control through us (the settings' "Share" key;
    // CAELIDOR_SHARE wins over it).
    QString share_;
    // The user has been told, on this connection, what an old hand control lacks.
    bool toldVersion_ = false;
    // Where the window's outer frame stood the last time it was in its normal state
    // (neither minimised nor maximised): what the settings file keeps as its place.
    std::int32_t windowTop_ = 200, windowLeft_ = 200;
};
