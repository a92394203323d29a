#include "app/MainWindow.h"

#include "about/AboutBox.h"
#include "about/Pictures.h"
#include "app/FirstPaint.h"
#include "app/JournalPanel.h"
#include "app/MotionPanel.h"
#include "app/PanelKit.h"
#include "app/PositionPanel.h"
#include "app/SkySide.h"
#include "mount/Mount.h"
#include "platform/Application.h"
#include "platform/ErrorBox.h"
#include "platform/Lamp.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>

#include <cstdio>
#include <type_traits>

using namespace caelidor;

namespace {

constexpr int ClientWidth = 330;
constexpr int ClientHeight = 300;

QIcon connectGlyph() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A nine-pin D-sub connector seen from the front.
    const QPolygonF shell({{3, 9}, {29, 9}, {25, 23}, {7, 23}});
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(QColor(170, 170, 180));
    p.drawPolygon(shell);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(8 + 4 * i, 13.5), 1.4, 1.4);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(10 + 4 * i, 18.5), 1.4, 1.4);
    return QIcon(pixmap);
}

// A menu shortcut wins over the focused control's own meaning of the key: Ctrl+A adds an
// entry even in an editor, where it would select all.
class MenuShortcutsFirst : public QObject {
public:
    explicit MenuShortcutsFirst(QWidget* window) : QObject(window), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window_) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(
            QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
        for (const QAction* action : window_->findChildren<QAction*>()) {
            if (action->isEnabled() && action->shortcuts().contains(pressed)) {
                event->ignore(); // not the widget's: the shortcut map gets the key
                return true;
            }
        }
        return false;
    }

private:
    QWidget* window_;
};

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Caelidor"));
    // Drawn at five sizes for the title bar and task switcher, after the first frame.
    afterFirstPaint(this, [this] { setWindowIcon(programIconSet()); });
    setFont(programFont());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    // The port, the line and the poll belong to the mount.
    mount_ = new Mount(this);
    mount_->setObjectName(QStringLiteral("mount"));
    aboutBox_ = new AboutBox(this);
    aboutBox_->setObjectName(QStringLiteral("aboutBox"));
    buildMenus();
    buildPanels();
    wirePanels();
    start();
}

// The port closes with the children, and what it and the line report then would reach a
// window half torn down: they are cut off first.
MainWindow::~MainWindow() {
    mount_->disconnect(this);
}

void MainWindow::buildPanels() {
    clientArea_ = new QWidget(this);
    clientArea_->setObjectName(QStringLiteral("clientArea"));
    clientArea_->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(clientArea_);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Rate button and connect toggle; coordinate mode and stop.
    QFrame* rateAndLinkBar =
        placed(newPanel(clientArea_, "rateAndLinkBar", true), clientArea_, 0, 0, 176, 46);
    QFrame* modeAndStopBar =
        placed(newPanel(clientArea_, "modeAndStopBar", true), clientArea_, 0, 50, 176, 46);
    connectButton_ =
        placed(newSpeedButton(rateAndLinkBar, "connectButton"), rateAndLinkBar, 131, 1, 41, 41);
    connectButton_->setToolTip(QStringLiteral("Connexion RS232"));
    connectButton_->setIcon(connectGlyph());
    connectButton_->setIconSize(QSize(32, 32));
    connectButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);

    motion_ = new MotionPanel(mount_, this, rateAndLinkBar, modeAndStopBar, rateMenu_);
    position_ = new PositionPanel(clientArea_, modeAndStopBar);
    journal_ = placed(new JournalPanel(clientArea_), clientArea_, 0, 150, 176, 146);
    journal_->setClock([this] { return clock_.now(); });
    linkLamp_ = placed(new Lamp(clientArea_), clientArea_, 310, 130, 11, 11);
    linkLamp_->setObjectName(QStringLiteral("linkLamp"));

    // Keyboard order: the rate button, the equatorial fields, the horizontal ones, GOTO,
    // the journal; hidden fields are skipped.
    const QList<QWidget*> order =
        motion_->tabOrder() + position_->tabOrder() + journal_->tabOrder();
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    auto item = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    auto submenu = [](QWidget* parent, const char* name, const QString& caption) {
        auto* menu = new QMenu(caption, parent);
        menu->setObjectName(QLatin1String(name));
        return menu;
    };
    auto radio = [](QActionGroup* group, QAction* action) {
        action->setCheckable(true);
        group->addAction(action);
    };

    QMenu* communication = submenu(bar, "communicationMenu", QStringLiteral("Communication"));
    bar->addMenu(communication);
    connectAction_ = item(communication, "connectAction", QStringLiteral("Activer"));
    connectAction_->setCheckable(true);
    portMenu_ = submenu(communication, "portMenu", QStringLiteral("Port RS232"));
    communication->addMenu(portMenu_);
    ports_ = new QActionGroup(this);

    QMenu* options = submenu(bar, "optionsMenu", QStringLiteral("Options"));
    bar->addMenu(options);
    auto* coordinateModes = new QActionGroup(this);
    horizontalAction_ = item(options, "horizontalAction", QStringLiteral("Azm / Alt"));
    equatorialAction_ = item(options, "equatorialAction", QStringLiteral("AD / Dec"));
    radio(coordinateModes, horizontalAction_);
    radio(coordinateModes, equatorialAction_);
    horizontalAction_->setChecked(true);
    options->addSeparator();

    trackModeMenu_ = submenu(options, "trackModeMenu", QStringLiteral("Track mode"));
    options->addMenu(trackModeMenu_);
    auto* trackModes = new QActionGroup(this);
    trackModes->setObjectName(QStringLiteral("trackModes"));
    const char* const modeNames[] = {"trackNone", "trackAltAz", "trackNorth", "trackSouth"};
    const QString modeCaptions[] = {QStringLiteral("(None)"), QStringLiteral("Azm /Alt"),
                                    QStringLiteral("AQ North"), QStringLiteral("AQ South")};
    for (int mode = 0; mode < 4; ++mode) {
        QAction* action = item(trackModeMenu_, modeNames[mode], modeCaptions[mode]);
        radio(trackModes, action);
        action->setData(mode);
        action->setChecked(mode == 1);
    }

    rateMenu_ = submenu(options, "rateMenu", QStringLiteral("Track rate"));
    options->addMenu(rateMenu_);

    QMenu* direction = submenu(options, "directionMenu", QStringLiteral("Direction"));
    options->addMenu(direction);
    invertXAction_ = item(direction, "invertXAction", QStringLiteral("Inv. X"));
    invertYAction_ = item(direction, "invertYAction", QStringLiteral("Inv. Y"));
    invertXAction_->setCheckable(true);
    invertYAction_->setCheckable(true);
    options->addSeparator();

    QMenu* offset = submenu(options, "offsetMenu", QStringLiteral("Offset"));
    options->addMenu(offset);
    resetOffsetsAction_ = item(offset, "resetOffsetsAction", QStringLiteral("Reset"));
    storeOffsetsAction_ = item(offset, "storeOffsetsAction", QStringLiteral("Save"));
    adjustOffsetsAction_ = item(offset, "adjustOffsetsAction", QStringLiteral("Adjust"));
    options->addSeparator();

    QMenu* display = submenu(options, "displayMenu", QStringLiteral("Affichage"));
    options->addMenu(display);
    alwaysOnTopAction_ = item(display, "alwaysOnTopAction", QStringLiteral("Always on top"));
    alwaysOnTopAction_->setCheckable(true);
    nightVisionAction_ = item(display, "nightVisionAction", QStringLiteral("Vision de nuit"));
    nightVisionAction_->setCheckable(true);
    nightVisionAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    display->addSeparator();
    auto* layouts = new QActionGroup(this);
    normalLayoutAction_ = item(display, "normalLayoutAction", QStringLiteral("Normal"));
    horizontalLayoutAction_ = item(display, "horizontalLayoutAction", QStringLiteral("Horizontal"));
    verticalLayoutAction_ = item(display, "verticalLayoutAction", QStringLiteral("Vertical"));
    for (QAction* layoutItem :
         {normalLayoutAction_, horizontalLayoutAction_, verticalLayoutAction_})
        radio(layouts, layoutItem);
    normalLayoutAction_->setChecked(true);

    QMenu* events = submenu(bar, "eventsMenu", QStringLiteral("Evénements"));
    bar->addMenu(events);
    addEntryAction_ = item(events, "addEntryAction", QStringLiteral("Ajouter"));
    addEntryAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    saveJournalAction_ = item(events, "saveJournalAction", QStringLiteral("Sauver"));
    saveJournalAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));

    sky_ = new SkySide(this);
    bar->addMenu(sky_->menu());

    QMenu* help = submenu(bar, "helpMenu", QStringLiteral("Aide"));
    bar->addMenu(help);
    aboutAction_ = item(help, "aboutAction", QStringLiteral("A Propos"));
}

void MainWindow::wirePanels() {
    // Every way from Qt into a handler passes the error guard. A signal's arguments that the
    // handler does not take (a menu item's checked flag) are dropped.
    auto guard = [](auto call) {
        return [call](auto... args) {
            guarded([&] {
                if constexpr (std::is_invocable_v<decltype(call), decltype(args)...>)
                    call(args...);
                else
                    call();
            });
        };
    };

    connect(mount_, &Mount::positionRequested, this, [this] { showLamp(LampState::Asked); });
    connect(mount_, &Mount::repliesArrived, this, [this] { showLamp(LampState::Answered); });
    connect(mount_, &Mount::positionChanged, this,
            guard([this](TelescopeAngle axis1, TelescopeAngle axis2) {
                position_->showAxis1(axis1);
                position_->showAxis2(axis2);
            }));
    connect(mount_, &Mount::lineLost, this, guard([this] { lineLost(); }));
    connect(mount_, &Mount::failure, this, [](const QString& message) { showError(message); });
    connect(mount_, &Mount::clientsChanged, this, &MainWindow::showSharing);
    connect(mount_, &Mount::versionChanged, this, guard([this] { showVersion(); }));

    connect(connectButton_, &QToolButton::clicked, this, guard([this] { connectClicked(); }));
    // The menu item mirrors the button: undo Qt's own toggle, then click the button's way.
    connect(connectAction_, &QAction::triggered, this, [this] {
        connectAction_->setChecked(!connectAction_->isChecked());
        connectButton_->setChecked(!connectButton_->isChecked());
        guarded([&] { connectClicked(); });
    });
    connect(ports_, &QActionGroup::triggered, this, guard([this](QAction* a) { choosePort(a); }));

    // The position panel: its mode, editing pauses the poll, GOTO, the offsets.
    connect(position_, &PositionPanel::modeChanged, this, [this](bool horizontal) {
        mount_->setPositionKind(horizontal ? PositionKind::Horizontal : PositionKind::Equatorial);
        horizontalAction_->setChecked(horizontal);
        equatorialAction_->setChecked(!horizontal);
    });
    connect(horizontalAction_, &QAction::triggered, position_,
            guard([this] { position_->showHorizontal(); }));
    connect(equatorialAction_, &QAction::triggered, position_,
            guard([this] { position_->showEquatorial(); }));
    connect(position_, &PositionPanel::editingChanged, mount_, [this](bool editing) {
        // Typing a target stops the readout from overwriting it.
        mount_->pausePoll(editing);
    });
    connect(position_, &PositionPanel::gotoWanted, mount_,
            guard([this](GotoKind kind, std::uint16_t axis1, std::uint16_t axis2,
                         std::uint16_t typed1, std::uint16_t typed2) {
                mount_->goTo(kind, axis1, axis2, std::array<std::uint16_t, 2>{typed1, typed2});
            }));
    connect(resetOffsetsAction_, &QAction::triggered, position_, &PositionPanel::resetOffsets);
    connect(storeOffsetsAction_, &QAction::triggered, position_, &PositionPanel::storeOffsets);
    connect(adjustOffsetsAction_, &QAction::triggered, position_, &PositionPanel::adjustOffsets);

    // The motion panel: presses on the dials, tracking modes, inversions.
    connect(position_, &PositionPanel::axis1DialPressed, motion_,
            guard([this](int x, int width) { motion_->axis1DialPressed(x, width); }));
    connect(position_, &PositionPanel::axis2DialPressed, motion_,
            guard([this](int y, int height) { motion_->axis2DialPressed(y, height); }));
    connect(position_, &PositionPanel::dialReleased, motion_, guard([this] { motion_->stop(); }));
    for (QAction* mode : trackModeMenu_->actions())
        connect(mode, &QAction::triggered, motion_, guard([this, mode] {
                    motion_->chooseTrackingMode(std::uint8_t(mode->data().toInt()));
                }));
    // A sharing program's tracking mode: the menu shows it, and the stops return to it.
    connect(mount_, &Mount::trackingModeChanged, motion_, [this](std::uint8_t mode) {
        motion_->takeTrackingMode(mode);
        for (QAction* item : trackModeMenu_->actions())
            if (item->data().toInt() == mode) item->setChecked(true);
    });
    connect(invertXAction_, &QAction::toggled, motion_, &MotionPanel::setInvertX);
    connect(invertYAction_, &QAction::toggled, motion_, &MotionPanel::setInvertY);

    connect(alwaysOnTopAction_, &QAction::triggered, this, guard([this] { applyTopmost(); }));
    connect(nightVisionAction_, &QAction::triggered, this, guard([this] { applyNightVision(); }));
    connect(normalLayoutAction_, &QAction::triggered, this, guard([this] { applyLayout(0); }));
    connect(horizontalLayoutAction_, &QAction::triggered, this, guard([this] { applyLayout(1); }));
    connect(verticalLayoutAction_, &QAction::triggered, this, guard([this] { applyLayout(2); }));

    connect(journal_, &JournalPanel::entryWanted, this, guard([this] { addJournalEntry(); }));
    connect(addEntryAction_, &QAction::triggered, this, guard([this] { addJournalEntry(); }));
    connect(saveJournalAction_, &QAction::triggered, this, guard([this] { journal_->saveAs(); }));
    sky_->wire(mount_, position_, journal_, &clock_);
    qApp->installEventFilter(new MenuShortcutsFirst(this));

    // An open menu takes the pointer and the keyboard: the release of a held key or dial
    // button would go to the menu.
    for (QMenu* menu : findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToShow, this, guard([this] { motion_->endHolds(); }));

    connect(aboutAction_, &QAction::triggered, this, guard([this] { showAbout(); }));
    // A key held in the about box would never see its release once the box is left.
    connect(aboutBox_, &AboutBox::deactivated, this, guard([this] { motion_->endHolds(); }));
}

void MainWindow::start() {
    aboutBox_->setFileName(exePath());
    mount_->pausePoll(position_->editing());
    buildPortMenu();
    loadSettings(); // after the port menu: reading the port checks its item
    startSharing();
    position_->showAxis1(0);
    position_->showAxis2(0);
    if (clock_.given()) journal_->addNote(givenClockNote(clock_.givenStart()));
    motion_->startKeyHook(); // last: keys act only once everything else is in place
}

void MainWindow::activated() {
    motion_->focusRateButton();
    position_->windowActivated();
}

void MainWindow::deactivated() {
    motion_->endHolds();
}

void MainWindow::closing() {
    mount_->pausePoll(true);
    journal_->stopClock();
    // The mount stops first: a failed save below waits on the user's answer.
    stopBeforeClose();
    // A failed save is shown; the port is closed and the program ends all the same.
    guarded([&] { saveSettings(); });
    mount_->closePort();
}

// Nobody is left to answer a box, so what goes wrong on the way is said on standard
// error instead.
void MainWindow::endFromOutside() {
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

// An entry with the readout of the mode shown; its dials are drawn again on the way.
void MainWindow::addJournalEntry() {
    const PositionPanel::Readout r = position_->readout();
    journal_->addEntry(r.horizontal, r.axis1, r.axis2);
}

void MainWindow::showAbout() {
    aboutBox_->setFileName(exePath());
    aboutBox_->open();
}

bool MainWindow::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::WindowActivate:
        guarded([&] { activated(); });
        break;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        guarded([&] { deactivated(); });
        break;
    case QEvent::WindowStateChange:
        if (isMinimized()) guarded([&] { deactivated(); });
        break;
    case QEvent::Move:
        guarded([&] { rememberWindowPlace(); });
        break;
    default:
        break;
    }
    return QMainWindow::event(e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    guarded([&] { closing(); });
    e->accept();
}
