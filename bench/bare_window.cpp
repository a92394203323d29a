// The yardstick for start-up, memory and idle CPU: a bare Qt window with Caelidor's menus
// and client area size, and a 500 ms timer like its poll and clock, and nothing else.
#include <QActionGroup>
#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace {

// The parent deletes the menu, but parentage alone shows it nowhere: the caller must also pass it
// to addMenu. UTF-8 decoding keeps accents, as in "Evénements".
QMenu* submenu(QWidget* parent, const char* caption) {
    return new QMenu(QString::fromUtf8(caption), parent);
}

// Checkable items, one of each group checked, as radio items.
void radioItems(QMenu* menu, QObject* owner, std::initializer_list<const char*> captions) {
    // Exclusive by default, so checking one item unchecks the others; items outside the group,
    // such as "Always on top" in the same menu, toggle on their own.
    auto* group = new QActionGroup(owner);
    for (const char* caption : captions) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setCheckable(true);
        group->addAction(action);
    }
    // Needs at least one caption: first() on an empty list is invalid.
    group->actions().first()->setChecked(true);
}

void buildMenus(QMainWindow& window) {
    QMenuBar* bar = window.menuBar();
    QMenu* communication = submenu(bar, "Communication");
    bar->addMenu(communication);
    communication->addAction(QStringLiteral("Activer"))->setCheckable(true);
    QMenu* ports = submenu(communication, "Port RS232");
    communication->addMenu(ports);
    radioItems(ports, &window, {"COM1"});

    QMenu* options = submenu(bar, "Options");
    bar->addMenu(options);
    radioItems(options, &window, {"Azm / Alt", "AD / Dec"});
    options->addSeparator();
    QMenu* trackMode = submenu(options, "Track mode");
    options->addMenu(trackMode);
    radioItems(trackMode, &window, {"(None)", "Azm /Alt", "AQ North", "AQ South"});
    QMenu* trackRate = submenu(options, "Track rate");
    options->addMenu(trackRate);
    // radioItems sets no shortcuts, so this group is built here; it too is exclusive, but no rate
    // starts checked.
    auto* rates = new QActionGroup(&window);
    for (int n = 1; n <= 9; ++n) {
        // arg fills both %1 marks at once: n = 3 gives "3 : rate 3".
        QAction* rate = trackRate->addAction(QStringLiteral("%1 : rate %1").arg(n));
        rate->setCheckable(true);
        // Qt numbers its function keys consecutively: n = 1 gives F1, n = 9 gives F9.
        rate->setShortcut(QKeySequence(Qt::Key(Qt::Key_F1 + n - 1)));
        rates->addAction(rate);
    }
    QMenu* direction = submenu(options, "Direction");
    options->addMenu(direction);
    direction->addAction(QStringLiteral("Inv. X"))->setCheckable(true);
    direction->addAction(QStringLiteral("Inv. Y"))->setCheckable(true);
    options->addSeparator();
    QMenu* offset = submenu(options, "Offset");
    options->addMenu(offset);
    offset->addAction(QStringLiteral("Reset"));
    offset->addAction(QStringLiteral("Save"));
    offset->addAction(QStringLiteral("Adjust"));
    options->addSeparator();
    QMenu* display = submenu(options, "Affichage");
    options->addMenu(display);
    display->addAction(QStringLiteral("Always on top"))->setCheckable(true);
    display->addSeparator();
    radioItems(display, &window, {"Normal", "Horizontal", "Vertical"});

    QMenu* events = submenu(bar, "Evénements");
    bar->addMenu(events);
    events->addAction(QStringLiteral("Ajouter"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    events->addAction(QStringLiteral("Sauver"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));

    QMenu* help = submenu(bar, "Aide");
    bar->addMenu(help);
    help->addAction(QStringLiteral("A Propos"));
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    // CustomizeWindowHint turns off the default title bar hints, so each wanted part is listed; no
    // maximise hint is among them, so that button is not asked for.
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint);
    auto* client = new QWidget(&window);
    // Fixes the central widget alone; a menu bar inside the window adds its height to these 300
    // pixels.
    client->setFixedSize(330, 300); // Caelidor's client area
    window.setCentralWidget(client);
    // Holds the window at its layout's size hint, so it follows the fixed client area and the user
    // cannot resize it.
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
    buildMenus(window);
    QTimer tick;
    tick.setInterval(500);
    // The empty slot leaves only the cost of waking the event loop twice a second.
    QObject::connect(&tick, &QTimer::timeout, &window, [] {});
    tick.start();
    window.show();
    window.activateWindow();
    return app.exec();
}
