// Night vision: every pixel of the window, its menus, dialogs, boxes and tooltips red or
// black, dim, still readable; and the day back exactly as it was.
#include "tests/support/FormHarness.h"

#include "about/AboutDialog.h"
#include "app/FinderDialog.h"
#include "app/SatellitesWindow.h"
#include "app/SiteDialog.h"
#include "app/SkySide.h"
#include "platform/ErrorBox.h"
#include "platform/LinkLabel.h"
#include "platform/NightVision.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsEffect>
#include <QLabel>
#include <QMap>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>

#ifdef CAELIDOR_XFIXES
#include "tests/support/XServer.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#endif

using namespace caelidor;

namespace {

// 60 % of full: the brightest red allowed.
constexpr int BrightestAllowed = 153;

// Text counts as readable when its red stands at least three times its ground's and 90
// levels (of 255) above it. In the dark the eye reads red by brightness alone; 3:1 is the
// least contrast the web's accessibility rules accept for large text, taken here on the
// only channel there is, and 90 levels keep small text clear of the ground at 60 %.
constexpr int ReadableRatio = 3;
constexpr int ReadableStep = 90;

struct NightFacts {
    int offending = 0; // pixels with green or blue above a tenth of their red
    QPoint firstOffender;
    QRgb offender = 0;
    int brightestRed = 0;
    int ground = 0;     // the most common red: the background
    int textPixels = 0; // pixels at least ReadableStep above the ground
};

NightFacts nightFacts(const QImage& shot) {
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    NightFacts f;
    QMap<int, int> reds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int r = qRed(p);
            if (10 * qGreen(p) > r || 10 * qBlue(p) > r) {
                if (f.offending++ == 0) {
                    f.firstOffender = {x, y};
                    f.offender = p;
                }
            }
            f.brightestRed = std::max(f.brightestRed, r);
            ++reds[r];
        }
    int most = 0;
    for (auto it = reds.cbegin(); it != reds.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            f.ground = it.key();
        }
    for (auto it = reds.cbegin(); it != reds.cend(); ++it)
        if (it.key() >= f.ground + ReadableStep) f.textPixels += it.value();
    return f;
}

QString shotsFolder() {
    const QString folder = QDir::current().filePath(QStringLiteral("night-shots"));
    QDir().mkpath(folder);
    return folder;
}

// The checks on one screenshot, saved for a look.
void checkNight(const QImage& shot, const char* name) {
    QVERIFY2(!shot.isNull(), name);
    shot.save(QDir(shotsFolder()).filePath(QLatin1String(name) + QStringLiteral(".png")));
    const NightFacts f = nightFacts(shot);
    QVERIFY2(f.offending == 0,
             qPrintable(QStringLiteral("%1: %2 pixels not red or black, the first at (%3,%4): "
                                       "#%5")
                            .arg(QLatin1String(name))
                            .arg(f.offending)
                            .arg(f.firstOffender.x())
                            .arg(f.firstOffender.y())
                            .arg(f.offender & 0xFFFFFF, 6, 16, QLatin1Char('0'))));
    QVERIFY2(f.brightestRed <= BrightestAllowed,
             qPrintable(QStringLiteral("%1: the brightest red is %2")
                            .arg(QLatin1String(name))
                            .arg(f.brightestRed)));
    QVERIFY2(f.brightestRed >= ReadableRatio * f.ground &&
                 f.brightestRed >= f.ground + ReadableStep,
             qPrintable(QStringLiteral("%1: text %2 on a ground of %3")
                            .arg(QLatin1String(name))
                            .arg(f.brightestRed)
                            .arg(f.ground)));
    // Some text is there to read: a blank picture passes nothing.
    QVERIFY2(
        f.textPixels >= 20,
        qPrintable(
            QStringLiteral("%1: only %2 text pixels").arg(QLatin1String(name)).arg(f.textPixels)));
}

// Grabs the first visible top-level widget of type W once it is shown, after run opened it
// (run may block in the widget's own loop); close ends it.
template <class W>
QImage grabOpened(const std::function<void()>& run, const std::function<void(W*)>& close,
                  W** seen = nullptr) {
    QImage shot;
    bool done = false;
    std::function<void()> look;
    look = [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) {
                QCoreApplication::processEvents();
                shot = found->grab().toImage();
                if (seen) *seen = found;
                close(found);
                done = true;
                return;
            }
        QTimer::singleShot(20, look);
    };
    QTimer::singleShot(0, look);
    run();
    if (!QTest::qWaitFor([&] { return done; }, 5000)) return QImage();
    return shot;
}

} // namespace

class NightTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { caelidor::setNightVision(false); }
    void itemInTheDisplayMenu();
    void mainWindow();
    void menuOpen();
    void aboutBox();
    void errorBox();
    void toolTip();
    void saveDialog();
    void skyWindows();
    void lampByBrightness();
    void cursorRed();
#ifdef CAELIDOR_XFIXES
    void cursorAsTheXServerShowsIt();
#endif
    void dayComesBackUnchanged();
};

void NightTest::itemInTheDisplayMenu() {
    FormHarness h;
    QAction* night = action(*h.form, "nightVisionAction");
    QCOMPARE(night->text(), QStringLiteral("Vision de nuit"));
    QVERIFY(night->isCheckable() && !night->isChecked());
    QCOMPARE(night->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    const QList<QAction*> items = control<QMenu>(*h.form, "displayMenu")->actions();
    QCOMPARE(items.indexOf(night), items.indexOf(action(*h.form, "alwaysOnTopAction")) + 1);
    // Ctrl+N on the window turns it on, and again off.
    QTest::keyClick(h.form.get(), Qt::Key_N, Qt::ControlModifier);
    QVERIFY(night->isChecked());
    QVERIFY(nightVision());
    QTest::keyClick(h.form.get(), Qt::Key_N, Qt::ControlModifier);
    QVERIFY(!nightVision());
}

void NightTest::mainWindow() {
    FormHarness h;
    action(*h.form, "nightVisionAction")->trigger();
    // A position with both arrows lit and an entry in the journal: every colour the window has.
    h.form->position()->showAxis1(0x3000);
    h.form->position()->showAxis2(0x1000);
    addEntryButton(h.form.get())->click();
    checkNight(h.form->grab().toImage(), "main-window");
    // Editing: the fields' ground changes, by brightness.
    field(*h.form, "azimuthDegrees")->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(h.form->position()->editing());
    checkNight(h.form->grab().toImage(), "main-window-editing");
    action(*h.form, "equatorialAction")->trigger();
    checkNight(h.form->grab().toImage(), "main-window-equatorial");
}

void NightTest::menuOpen() {
    FormHarness h;
    action(*h.form, "nightVisionAction")->trigger();
    auto* options = control<QMenu>(*h.form, "optionsMenu");
    auto* display = control<QMenu>(*h.form, "displayMenu");
    options->popup(h.form->mapToGlobal(QPoint(20, 20)));
    QTRY_VERIFY(options->isVisible());
    options->setActiveAction(options->actions().last()); // highlighted: "Affichage"
    display->popup(options->mapToGlobal(QPoint(options->width(), 0)));
    QTRY_VERIFY(display->isVisible());
    display->setActiveAction(action(*h.form, "nightVisionAction"));
    checkNight(options->grab().toImage(), "menu-options");
    checkNight(display->grab().toImage(), "menu-display");
    display->close();
    options->close();
    // The rate popup, with its checked item.
    auto* rates = control<QMenu>(*h.form, "ratePopup");
    rates->popup(h.form->mapToGlobal(QPoint(20, 20)));
    QTRY_VERIFY(rates->isVisible());
    checkNight(rates->grab().toImage(), "menu-rates");
    rates->close();
    checkNight(h.form->menuBar()->grab().toImage(), "menu-bar");
}

void NightTest::aboutBox() {
    FormHarness h;
    action(*h.form, "nightVisionAction")->trigger();
    AboutDialog about(h.form.get());
    about.companyName->setText(QStringLiteral("Caelidor"));
    about.productName->setText(QStringLiteral("Caelidor"));
    about.fileDescription->setText(QStringLiteral("NexStar 5i"));
    about.version->setText(QStringLiteral("Version 1.0.0.0"));
    about.webLink->setText(QStringLiteral("caelidor.org"));
    about.path->setText(QStringLiteral("/usr/bin/caelidor"));
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    checkNight(about.grab().toImage(), "about-box");
}

void NightTest::errorBox() {
    FormHarness h;
    action(*h.form, "nightVisionAction")->trigger();
    setErrorSink(nullptr); // the real box, not the harness's list
    const QImage shot =
        grabOpened<QMessageBox>([] { showError(QStringLiteral("Unable to open com port: 2")); },
                                [](QMessageBox* box) { box->accept(); });
    checkNight(shot, "error-box");
}

void NightTest::toolTip() {
    FormHarness h;
    action(*h.form, "nightVisionAction")->trigger();
    QWidget* button = control<QToolButton>(*h.form, "connectButton");
    QToolTip::showText(button->mapToGlobal(QPoint(10, 10)), button->toolTip(), button);
    QWidget* tip = nullptr;
    QTRY_VERIFY((tip = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) return w;
        return static_cast<QWidget*>(nullptr);
    }()));
    checkNight(tip->grab().toImage(), "tooltip");
    QToolTip::hideText();
}

void NightTest::saveDialog() {
    FormHarness h;
    action(*h.form, "nightVisionAction")->trigger();
    QFileDialog* dialog = nullptr;
    bool qtOwn = false;
    const QImage shot =
        grabOpened<QFileDialog>([&] { action(*h.form, "saveJournalAction")->trigger(); },
                                [&](QFileDialog* d) {
                                    qtOwn = d->testOption(QFileDialog::DontUseNativeDialog);
                                    d->reject();
                                },
                                &dialog);
    QVERIFY(dialog);
    QVERIFY2(qtOwn, "the save dialog is the system's at night");
    checkNight(shot, "save-dialog");
}

void NightTest::lampByBrightness() {
    FormHarness h;
    action(*h.form, "nightVisionAction")->trigger();
    auto* lamp = control<QWidget>(*h.form, "linkLamp");
    auto centreRed = [&] {
        const QImage shot = h.form->grab().toImage();
        const QPoint c = lamp->mapTo(h.form.get(), lamp->rect().center());
        const QRgb p = shot.pixel(c * shot.devicePixelRatio());
        return (qGreen(p) == 0 && qBlue(p) == 0) ? qRed(p) : -1;
    };
    const int idle = centreRed();
    QVERIFY(h.connectPort());
    // The poll asks ("Z"): the lamp for a question; the answer in: the lamp for an answer.
    bool asking = false;
    h.pty.takeUntil("Z", 2000, &asking);
    QVERIFY(asking);
    int asked = idle;
    QTRY_VERIFY((asked = centreRed()) != idle);
    h.pty.write("1234,5678#");
    QTRY_COMPARE(field(*h.form, "azimuthDegrees")->text(), QStringLiteral("025"));
    const int answered = centreRed();
    QVERIFY2(
        idle > 0 && idle < asked && asked < answered && answered <= BrightestAllowed,
        qPrintable(
            QStringLiteral("idle %1, asked %2, answered %3").arg(idle).arg(asked).arg(answered)));
}

void NightTest::cursorRed() {
    FormHarness h;
    action(*h.form, "nightVisionAction")->trigger();
    const QCursor* shown = QGuiApplication::overrideCursor();
    QVERIFY(shown);
    checkNight(shown->pixmap().toImage().convertToFormat(QImage::Format_ARGB32), "cursor");
    action(*h.form, "nightVisionAction")->trigger();
    QVERIFY(!QGuiApplication::overrideCursor());
}

// The cursor as the X server shows it over the window, read back with XFixes.
#ifdef CAELIDOR_XFIXES
void NightTest::cursorAsTheXServerShowsIt() {
    if (!XServer::onXServer()) {
        const XServer server;
        if (server.display().isEmpty())
            QSKIP("Xvfb is missing (package xvfb): the cursor the X server shows is not checked");
        QCOMPARE(server.run("cursorAsTheXServerShowsIt"), 0);
        return;
    }
    FormHarness h;
    Display* display = XOpenDisplay(nullptr);
    QVERIFY(display);
    const auto closeDisplay = qScopeGuard([&] { XCloseDisplay(display); });
    int event = 0, error = 0;
    QVERIFY2(XFixesQueryExtension(display, &event, &error), "the X server has no XFixes");
    // What the server shows: its pixels as 32-bit ARGB, the pointer left out of screenshots.
    auto shown = [&] {
        QImage image;
        if (XFixesCursorImage* c = XFixesGetCursorImage(display)) {
            image = QImage(c->width, c->height, QImage::Format_ARGB32);
            for (int y = 0; y < c->height; ++y)
                for (int x = 0; x < c->width; ++x)
                    image.setPixel(x, y, QRgb(c->pixels[y * c->width + x]));
            XFree(c);
        }
        return image;
    };
    QCursor::setPos(h.form->mapToGlobal(control<QWidget>(*h.form, "journal")->geometry().center()));
    QTRY_VERIFY(!shown().isNull());
    const QImage day = shown();
    action(*h.form, "nightVisionAction")->trigger();
    QTRY_VERIFY(shown() != day);
    checkNight(shown(), "cursor-x-server");
    action(*h.form, "nightVisionAction")->trigger();
    QTRY_VERIFY(shown() == day);
}
#endif

void NightTest::dayComesBackUnchanged() {
    FormHarness h;
    h.form->position()->showAxis1(0x3000);
    field(*h.form, "azimuthDegrees")->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(h.form->position()->editing());
    const QString style = QApplication::style()->name();
    const QImage day = h.form->grab().toImage();
    const QPalette palette = QApplication::palette();
    QAction* night = action(*h.form, "nightVisionAction");
    night->trigger();
    QVERIFY(h.form->grab().toImage() != day);
    night->trigger();
    QCOMPARE(QApplication::style()->name(), style);
    QVERIFY(QApplication::palette() == palette);
    for (const QLineEdit* edit : h.form->findChildren<QLineEdit*>())
        QVERIFY2(!edit->graphicsEffect(), qPrintable(edit->objectName()));
    const QImage back = h.form->grab().toImage();
    if (back != day) {
        day.save(QDir(shotsFolder()).filePath(QStringLiteral("day-before.png")));
        back.save(QDir(shotsFolder()).filePath(QStringLiteral("day-after.png")));
    }
    QVERIFY(back == day);
}

QTEST_MAIN(NightTest)
#include "test_night.moc"

// The sky's windows: the finder with rows above and below the horizon (the greyed ones by
// brightness), the satellites' list with its marks, the site's dialog.
void NightTest::skyWindows() {
    FormHarness h(3, "[caelidor]\r\nLatitude=48.85\r\nLongitude=2.35\r\nElevation=35\r\n");
    {
        QFile file(h.programFolder.filePath(QStringLiteral("satellites.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ISS (ZARYA)\r\n"
                   "1 25544U 98067A   27004.50000000  .00016717  00000-0  30571-3 0  9999\r\n"
                   "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.50377579 38009\r\n");
    }
    action(*h.form, "nightVisionAction")->trigger();
    QTest::keyClick(h.form->windowHandle(), Qt::Key_F, Qt::ControlModifier);
    FinderDialog* finder = h.form->sky()->finder();
    QVERIFY(finder);
    QVERIFY(QTest::qWaitForWindowExposed(finder));
    QTest::keyClicks(control<QLineEdit>(finder, "finderQuery"), QStringLiteral("ngc 1"));
    QTRY_VERIFY(control<QTreeWidget>(finder, "finderList")->topLevelItemCount() > 10);
    checkNight(finder->grab().toImage(), "finder");
    finder->close();

    h.form->sky()->satellitesAction()->trigger();
    SatellitesWindow* satellites = h.form->sky()->satellites();
    QVERIFY(satellites);
    QVERIFY(QTest::qWaitForWindowExposed(satellites));
    QTRY_COMPARE(control<QTreeWidget>(satellites, "satelliteList")->topLevelItemCount(), 1);
    checkNight(satellites->grab().toImage(), "satellites");
    satellites->close();

    const QImage site = grabOpened<SiteDialog>([&] { h.form->sky()->siteAction()->trigger(); },
                                               [](SiteDialog* dialog) { dialog->reject(); });
    checkNight(site, "site-dialog");
}
