// The about box on the real main window: what it shows for the built executable and for
// other files, its link, and the motion keys while it is open.
#include "tests/about/ElfImage.h"
#include "tests/support/FormHarness.h"
#include "tests/support/XServer.h"

#include "about/AboutBox.h"
#include "about/AboutDialog.h"
#include "platform/Application.h"
#include "platform/Browser.h"
#include "platform/LinkLabel.h"

#include <QBuffer>
#include <QEnterEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

using namespace caelidor;

namespace {

// Opens the about box through the real main window of a fresh FormHarness, then reads back its
// labels, link, icon and titles and the frames written to the port. Showing the box blocks until
// it closes, so the checks run in a callback that whileOpen() starts from a timer. Whatever
// component opens it, the box is the one behind the global aboutDialog, so texts could carry over
// between showings, and several tests open it more than once to catch that. init() names the built
// executable and records links instead of opening them; cleanup() undoes both.
const QString Exe = QStringLiteral(CAELIDOR_EXE);

// Runs open(); once the about box is up and active, runs inside() and closes the box if it
// is still open. False when no box came up (open() then returns at once).
bool whileOpen(const std::function<void()>& open, const std::function<void()>& inside) {
    bool seen = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Until the box is visible each tick returns here and the next one looks again. The null
        // test covers a start at which no box has been made yet.
        if (seen || !aboutDialog || !aboutDialog->isVisible()) return;
        // Set, and the timer stopped, before the wait below: qWaitFor() and the QTRY macros in
        // inside() process events, and a further tick would run inside() a second time within the
        // first.
        seen = true;
        watch.stop();
        // As a user would: keys come once the box is the active window and the main
        // window has heard that it no longer is.
        if (QTest::qWaitFor([] { return QApplication::activeWindow() == aboutDialog; })) inside();
        // A failed QVERIFY or QCOMPARE in inside() returns from that lambda only, so control still
        // gets here and the box is closed; otherwise open() would block for good. Closing with
        // reject() leaves the result at Rejected, which lets a test tell this way out from OK or
        // Enter.
        if (aboutDialog->isVisible()) aboutDialog->reject();
    });
    // Has to come before open(), because the ticks are delivered by the event loop that runs while
    // the box is showing.
    watch.start();
    open();
    return seen;
}

// The version labels in the order the box fills them, the link among them.
QStringList versionTexts() {
    QStringList texts;
    // The positions matter: the texts columns of otherFiles_data() follow the same order, and
    // index 6 is the link. The cast gives all nine pointers one type, without which the braced
    // list would have no element type to deduce.
    for (QLabel* l : {aboutDialog->companyName, aboutDialog->productName,
                      aboutDialog->fileDescription, aboutDialog->version, aboutDialog->copyright,
                      aboutDialog->comments, static_cast<QLabel*>(aboutDialog->webLink),
                      aboutDialog->originalFilename, aboutDialog->trademarks})
        texts << l->text();
    return texts;
}
bool showsIcon() {
    return !aboutDialog->icon->pixmap().isNull();
}

// Every frame the window wrote since the last look, requests left out, up to a fence.
QByteArray commands(FormHarness& h) {
    // If the fence is missing, the frames read may be incomplete, so a text that matches no frame
    // is returned. A test that expects silence then fails too, instead of taking a late frame for
    // none.
    bool fenced = false;
    const QByteArray all = h.writtenSoFar(&fenced);
    return fenced ? withoutRequests(all) : QByteArray("(the fence did not come back)");
}

// A window's WM_NAME and _NET_WM_NAME as xprop reads them from the X server, joined by "|".
QString xTitles(WId window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_NAME"),
                 QStringLiteral("_NET_WM_NAME")});
    // Also false when xprop could not be started. The text returned equals no expected title, so
    // the caller's comparison fails and prints the reason.
    if (!xprop.waitForFinished(5000)) return QStringLiteral("(xprop did not answer)");
    QStringList titles;
    // A property the window lacks is reported without quotes and adds nothing. For WM_NAME(STRING)
    // = "Caelidor" the quotes stand at 18 and 27, so mid(19, 8) gives Caelidor; searching for the
    // last quote keeps any quotes within the title.
    for (const QString& line : QString::fromUtf8(xprop.readAllStandardOutput()).split('\n'))
        if (line.contains('"'))
            titles << line.mid(line.indexOf('"') + 1,
                               line.lastIndexOf('"') - line.indexOf('"') - 1);
    return titles.join('|');
}

const QByteArray Stop = bytes({0x54, 0x01});
const QByteArray SlewRight = bytes({0x50, 0x03, 16, 6, 15, 0, 0, 0});

} // namespace

// Qt Test runs the private slots as tests, apart from init(), cleanup() and the _data slot, so
// helpers such as writeFile() belong in the plain private part. init() and cleanup() surround each
// test, and each row of otherFiles().
class AboutBoxTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showsTheExecutableAndOpensItsSite();
    void keysWhileOpenSlewAndEnterCloses();
    void leavingTheBoxWithAKeyHeldStops();
    void nothingShownWithoutAFileOrAWindow();
    void otherFiles_data();
    void otherFiles();
    void titlesAsTheXServerHasThem();

private:
    QString writeFile(const QString& name, const QByteArray& contents);
    std::unique_ptr<FormHarness> h;
    // Lives as long as the test object, so files stay from one test to the next; writeFile()
    // truncates, which keeps a reused name from holding old bytes.
    QTemporaryDir dir;
    QStringList opened;
};

void AboutBoxTest::init() {
    // Destroys a remaining harness before the next is built. The assignment alone would construct
    // the new one first, and two main windows would exist for a moment.
    h.reset();
    h = std::make_unique<FormHarness>();
    QVERIFY(h->active);
    QVERIFY(dir.isValid());
    // The running program here is the test, so the box has to be told which file counts as the
    // executable.
    setExePath(Exe);
    opened.clear();
    // Keeps the link clicks from starting a browser. The lambda captures this test object, and
    // cleanup() therefore removes it after each test.
    setUrlOpener([this](const QString& url) {
        opened << url;
        return true;
    });
}

void AboutBoxTest::cleanup() {
    h.reset();
    setExePath(QString());
    setUrlOpener(nullptr);
}

QString AboutBoxTest::writeFile(const QString& name, const QByteArray& contents) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(contents);
    return path;
}

void AboutBoxTest::showsTheExecutableAndOpensItsSite() {
    MainWindow& f = *h->form;
    QStringList first;
    QVERIFY(whileOpen(
        [&] { action(f, "aboutAction")->trigger(); },
        [&] {
            // Eleven texts: the nine version labels, then path and date. The last showing of this
            // test is compared with them as a whole.
            first = versionTexts() << aboutDialog->path->text() << aboutDialog->dateAndSize->text();
            QCOMPARE(aboutDialog->windowTitle(), QStringLiteral("A Propos"));
            QVERIFY(aboutDialog->isModal());
            QCOMPARE(aboutDialog->windowHandle()->transientParent(), f.windowHandle());
            QVERIFY(!aboutDialog->companyName->text().isEmpty());
            QCOMPARE(aboutDialog->productName->text(), QStringLiteral("Caelidor"));
            QVERIFY(!aboutDialog->fileDescription->text().isEmpty());
            QCOMPARE(aboutDialog->version->text(),
                     QStringLiteral("Version " CAELIDOR_PRODUCT_VERSION
                                    " (Build " CAELIDOR_FILE_VERSION ")"));
            QVERIFY(!aboutDialog->copyright->text().isEmpty());
            // The built executable is expected to leave these three labels blank, so an empty text
            // here is a result and not a label that was overlooked.
            for (QLabel* empty :
                 {aboutDialog->comments, aboutDialog->originalFilename, aboutDialog->trademarks})
                QCOMPARE(empty->text(), QString());
            QCOMPARE(aboutDialog->webLink->text(), QStringLiteral(CAELIDOR_WEB_HOST));
            QVERIFY(showsIcon());
            QCOMPARE(aboutDialog->icon->pixmap().size(), QSize(32, 32));

            // The path fits 316 pixels and ends with the whole file name.
            const QString path = aboutDialog->path->text();
            QVERIFY(QFontMetrics(aboutDialog->path->font()).horizontalAdvance(path) <= 316);
            QVERIFY(path.endsWith(QLatin1Char('/') + QFileInfo(Exe).fileName()));
            // Takes the ellipsis off but keeps the slash after it: "/.../bin/x" with mid(4) and
            // ".../bin/x" with mid(3) both give "/bin/x". What is left must be the true end of the
            // full path, cut at a folder boundary.
            const QString kept = path.startsWith(QLatin1String("/.../"))  ? path.mid(4)
                                 : path.startsWith(QLatin1String(".../")) ? path.mid(3)
                                                                          : path;
            QVERIFY2(Exe.endsWith(kept), qPrintable(path));
            // Date, then the size in Ko or Mo.
            const QString date = QLocale::system().toString(QFileInfo(Exe).lastModified().date(),
                                                            QLocale::ShortFormat);
            QVERIFY2(aboutDialog->dateAndSize->text().startsWith(date + QLatin1Char(' ')),
                     qPrintable(aboutDialog->dateAndSize->text()));
            // The \S stands for the decimal separator, which depends on the system's locale: both
            // "(1,25 Mo)" and "(1.25 Mo)" match.
            QVERIFY2(QRegularExpression(QStringLiteral(" \\(\\d+\\S\\d+ [KM]o\\)$"))
                         .match(aboutDialog->dateAndSize->text())
                         .hasMatch(),
                     qPrintable(aboutDialog->dateAndSize->text()));

            // The link: underlined under the mouse, the site opened, the box kept.
            QCOMPARE(aboutDialog->webLink->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(!aboutDialog->webLink->font().underline());
            // Enter and leave are sent straight to the label, so the outcome does not depend on
            // where the real pointer happens to be.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(aboutDialog->webLink, &enter);
            QVERIFY(aboutDialog->webLink->font().underline());
            // The underline must be added to the label's own font; replacing that font by a
            // default one could change its size.
            QCOMPARE(aboutDialog->webLink->font().pixelSize(), 12);
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(aboutDialog->webLink, &leave);
            QVERIFY(!aboutDialog->webLink->font().underline());
            QTest::mouseClick(aboutDialog->webLink, Qt::LeftButton);
            QCOMPARE(opened, QStringList{QStringLiteral("http://" CAELIDOR_WEB_HOST "/")});
            QVERIFY(aboutDialog->isVisible());
            QTest::mouseClick(aboutDialog->okButton, Qt::LeftButton);
            // The box is closed inside the callback here, so whileOpen() finds it hidden and does
            // not call reject().
            QTRY_VERIFY(!aboutDialog->isVisible());
        }));
    // Accepted can only come from the click on OK, as whileOpen() closes with reject().
    QCOMPARE(aboutDialog->result(), int(QDialog::Accepted));

    // Another file in between, then the executable again: nothing left over either way.
    const QString plain = writeFile("plain.txt", QByteArray(1000, 'x'));
    // The file is set on the component itself. No name is set again before the action is triggered
    // below, so the action has to go back to the executable by its own means.
    control<AboutBox>(f, "aboutBox")->setFileName(plain);
    QVERIFY(whileOpen([&] { control<AboutBox>(f, "aboutBox")->open(); },
                      [&] {
                          QCOMPARE(versionTexts(), QStringList(9, QString()));
                          QVERIFY(!showsIcon());
                      }));
    QVERIFY(whileOpen([&] { action(f, "aboutAction")->trigger(); },
                      [&] {
                          QCOMPARE(versionTexts() << aboutDialog->path->text()
                                                  << aboutDialog->dateAndSize->text(),
                                   first);
                          QVERIFY(showsIcon());
                      }));
}

void AboutBoxTest::keysWhileOpenSlewAndEnterCloses() {
    MainWindow& f = *h->form;
    QVERIFY(h->connectPort());
    // Drops what connecting wrote, so that the first look at the port sees only what the keys
    // cause.
    h->pty.take();
    QVERIFY(whileOpen([&] { action(f, "aboutAction")->trigger(); },
                      [&] {
                          QWindow* box = aboutDialog->windowHandle();
                          key(box, QEvent::KeyPress, Qt::Key_Right);
                          QCOMPARE(commands(*h).toHex(' '), SlewRight.toHex(' '));
                          // The last argument marks an automatic repeat. A held key must not send
                          // its slew again, so nothing at all is expected.
                          key(box, QEvent::KeyPress, Qt::Key_Right, true);
                          QCOMPARE(commands(*h), QByteArray());
                          key(box, QEvent::KeyRelease, Qt::Key_Right);
                          QCOMPARE(commands(*h).toHex(' '), Stop.toHex(' '));
                          // Escape stops and never reaches the box.
                          key(box, QEvent::KeyPress, Qt::Key_Escape);
                          key(box, QEvent::KeyRelease, Qt::Key_Escape);
                          // Press and release together give exactly one stop; a second one from
                          // the release would show in this comparison.
                          QCOMPARE(commands(*h).toHex(' '), Stop.toHex(' '));
                          QVERIFY(aboutDialog->isVisible());
                          // The poll goes on behind the box.
                          QByteArray polled;
                          // Reads the port directly, since commands() leaves out the requests
                          // waited for here. The bytes are gathered over several tries because a
                          // request may not have arrived at the first.
                          QTRY_VERIFY((polled += h->pty.take()).contains('Z'));
                          key(box, QEvent::KeyPress, Qt::Key_Return);
                          key(box, QEvent::KeyRelease, Qt::Key_Return);
                          QTRY_VERIFY(!aboutDialog->isVisible());
                      }));
    QCOMPARE(aboutDialog->result(), int(QDialog::Accepted)); // closed by Enter, not by the test
    QVERIFY(h->errors.messages.isEmpty());
}

void AboutBoxTest::leavingTheBoxWithAKeyHeldStops() {
    MainWindow& f = *h->form;
    QVERIFY(h->connectPort());
    h->pty.take();
    QVERIFY(whileOpen([&] { action(f, "aboutAction")->trigger(); },
                      [&] {
                          key(aboutDialog->windowHandle(), QEvent::KeyPress, Qt::Key_Right);
                          QCOMPARE(commands(*h).toHex(' '), SlewRight.toHex(' '));
                          // No key release is sent in this test: once another window is active,
                          // the release goes there. The deactivation alone has to end the motion
                          // and clear the held keys, or the slew would go on with no key left to
                          // stop it.
                          QEvent left(QEvent::WindowDeactivate);
                          QCoreApplication::sendEvent(aboutDialog, &left);
                          QCOMPARE(commands(*h).toHex(' '), Stop.toHex(' '));
                          QVERIFY(f.motion()->keysHeld().none());
                      }));
}

void AboutBoxTest::nothingShownWithoutAFileOrAWindow() {
    MainWindow& f = *h->form;
    // Three names that give no readable file: none at all, one that does not exist, and a folder.
    // Each must make open() return without a box.
    for (const QString& name : {QString(), dir.filePath("missing"), dir.path()}) {
        control<AboutBox>(f, "aboutBox")->setFileName(name);
        QVERIFY2(!whileOpen([&] { control<AboutBox>(f, "aboutBox")->open(); }, [] {}),
                 qPrintable(name));
        // The captions are emptied before anything else.
        QCOMPARE(versionTexts(), QStringList(9, QString()));
    }
    QObject notAWindow;
    // The file is a good one this time, so only the owner can be the reason for the refusal: a
    // plain object has no window, and the button is a widget but not a window.
    for (QObject* owner : {static_cast<QObject*>(&notAWindow),
                           static_cast<QObject*>(control<QPushButton>(f, "gotoButton"))}) {
        // Destroyed at the end of each round, which must not take the shared box with it; the last
        // check of this test opens that box again.
        AboutBox component(owner);
        component.setFileName(Exe);
        QVERIFY(!whileOpen([&] { component.open(); }, [] {}));
    }
    // The form shared by every component is still there and still works.
    QVERIFY(whileOpen([&] { action(f, "aboutAction")->trigger(); }, [] {}));
}

void AboutBoxTest::otherFiles_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("texts"); // Label1..Label6, URLLink1, Label8, Label9
    QTest::addColumn<bool>("icon");

    // One translation is two little-endian 16-bit numbers: 0c 04 is 0x040C and e4 04 is 0x04E4.
    // Written as hex digits in a row they give the name of the string table, "040C04E4".
    const QByteArray french = QByteArray::fromHex("0c04e404");
    auto strings = [](const char* table, const QByteArray& nodes) {
        return node("StringFileInfo", {}, node(table, {}, nodes));
    };
    auto file = [](const QByteArray& block) { return elfFile({{".caelidor.version", block}}); };
    // Fills up to the nine labels of versionTexts(), so a row lists texts only as far as its last
    // one that is not empty.
    auto row = [](QStringList texts) {
        while (texts.size() < 9)
            texts << QString();
        return texts;
    };
    QByteArray png;
    {
        // The block ends the buffer's life before png is used in the rows; QBuffer writes straight
        // into that array.
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }

    // Without a version section a file still opens the box, with empty labels, whether it is an
    // ELF file or not.
    QTest::newRow("plain text") << QByteArray(1000, 'x') << true << row({}) << false;
    QTest::newRow("ELF without sections")
        << elfFile({{".text", "code"}}) << true << row({}) << false;
    QTest::newRow("icon only") << elfFile({{".caelidor.icon", png}}) << true << row({}) << true;
    // An icon that cannot be decoded costs only the icon; the box opens all the same.
    QTest::newRow("broken icon") << elfFile({{".caelidor.icon", "not a png"}}) << true << row({})
                                 << false;
    // From here on the files have a version section. If its root key or its translation cannot be
    // found, no box opens, unlike a file that has no such section.
    QTest::newRow("no root") << file(node("VS_VERSION_INFO", FixedPart, translation(french)))
                             << false << row({}) << false;
    QTest::newRow("no translation")
        << file(versionRoot(strings("040C04E4", node("ProductName", text("X"))))) << false
        << row({}) << false;
    // Two bytes where a translation takes four: the half pair counts as no translation.
    QTest::newRow("translation cut short")
        << file(versionRoot(translation(QByteArray::fromHex("0c04")))) << false << row({}) << false;
    QTest::newRow("both versions")
        << file(versionRoot(strings("040C04E4", node("FileVersion", text("2.2.0.0")) +
                                                    node("ProductVersion", text("2.0"))) +
                            translation(french)))
        << true << row({"", "", "", "Version 2.0 (Build 2.2.0.0)"}) << false;
    // Each half of the version text depends on its own key, and the space belongs to the build
    // half. With the product version missing, the label therefore starts with that space.
    QTest::newRow("no product version, no site")
        << file(versionRoot(strings("040C04E4", node("FileVersion", text("2.2.0.0"))) +
                            translation(french)))
        << true << row({"", "", "", " (Build 2.2.0.0)"}) << false;
    QTest::newRow("no file version")
        << file(versionRoot(strings("040C04E4", node("ProductVersion", text("2.0"))) +
                            translation(french)))
        << true << row({"", "", "", "Version 2.0"}) << false;
    // The translation value holds two pairs, 0x0409 0x04B0 and 0x040C 0x04E4. The first selects
    // table "040904B0", hence "First"; the second table is not used to fill gaps or to override.
    QTest::newRow("first translation only")
        << file(versionRoot(strings("040904B0", node("ProductName", text("First"))) +
                            strings("040C04E4", node("ProductName", text("Second"))) +
                            translation(QByteArray::fromHex("0904b0040c04e404"))))
        << true << row({"", "First"}) << false;
    // An empty value and one holding only its terminator both give an empty label. InternalName
    // supplies the link. The trademark value is 7 bytes long but ends at its first zero byte,
    // which leaves "tm".
    QTest::newRow("every key, empty ones left empty")
        << file(versionRoot(
               strings("040C04E4", node("CompanyName", {}) + node("ProductName", text("")) +
                                       node("FileDescription", text("Desc")) +
                                       node("LegalCopyright", text("(c)")) +
                                       node("Comments", text("Note")) +
                                       node("InternalName", text("example.org")) +
                                       node("OriginalFilename", text("orig")) +
                                       node("LegalTrademarks", QByteArray("tm\0junk", 7))) +
               translation(french)))
        << true << row({"", "", "Desc", "", "(c)", "Note", "example.org", "orig", "tm"}) << false;
    // 300 characters are stored and the first 256 are shown; the rest is cut off without any
    // error.
    QTest::newRow("value longer than the buffer")
        << file(versionRoot(strings("040C04E4", node("Comments", text(QByteArray(300, 'c')))) +
                            translation(french)))
        << true << row({"", "", "", "", "", QString(256, QLatin1Char('c'))}) << false;
}

void AboutBoxTest::otherFiles() {
    QFETCH(QByteArray, contents);
    QFETCH(bool, shown);
    QFETCH(QStringList, texts);
    QFETCH(bool, icon);
    MainWindow& f = *h->form;
    const QString path =
        writeFile(QStringLiteral("file-%1").arg(QTest::currentDataTag()), contents);
    // The executable first, so that a label left over would show.
    QVERIFY(whileOpen([&] { action(f, "aboutAction")->trigger(); }, [] {}));
    control<AboutBox>(f, "aboutBox")->setFileName(path);
    // In rows where no box is expected the callback never runs, so their texts and icon columns
    // are not compared.
    const bool wasShown =
        whileOpen([&] { control<AboutBox>(f, "aboutBox")->open(); },
                  [&] {
                      QCOMPARE(versionTexts(), texts);
                      QCOMPARE(showsIcon(), icon);
                      QVERIFY(aboutDialog->path->text().endsWith(QLatin1Char('/') +
                                                                 QFileInfo(path).fileName()));
                      // These files are small, so the unit is "o" or "Ko" and never "Mo"; one or
                      // more blanks may stand before it.
                      QVERIFY2(QRegularExpression(QStringLiteral("^\\S.* \\(\\S+ +K?o\\)$"))
                                   .match(aboutDialog->dateAndSize->text())
                                   .hasMatch(),
                               qPrintable(aboutDialog->dateAndSize->text()));
                      // An empty link still opens "http://" and "/".
                      QTest::mouseClick(aboutDialog->webLink, Qt::LeftButton);
                      QCOMPARE(opened.last(), "http://" + texts[6] + "/");
                  });
    QCOMPARE(wasShown, shown);
}

void AboutBoxTest::titlesAsTheXServerHasThem() {
    // The offscreen platform keeps titles to itself; an X server shows what Qt adds to them.
    if (!XServer::onXServer()) {
        // A missing tool skips the test rather than failing it, and the message says which check
        // was not made.
        if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
            QSKIP("xprop is missing (package x11-utils): the titles an X server shows are not checked");
        const XServer server;
        if (server.display().isEmpty())
            QSKIP("Xvfb is missing (package xvfb): the titles an X server shows are not checked");
        // Runs this same test function again on the X server, where the branch above is not taken
        // and the titles are really read. The name passed has to match the slot's name.
        QCOMPARE(server.run("titlesAsTheXServerHasThem"), 0);
        return;
    }
    // Named as the program's entry names it.
    QCoreApplication::setApplicationName(QStringLiteral("Caelidor"));
    MainWindow& f = *h->form;
    // Declared outside the callback so that the last titles read outlive the box and can be
    // compared after it has closed.
    QString about;
    QVERIFY(whileOpen([&] { action(f, "aboutAction")->trigger(); },
                      [&] {
                          // Qt sets the title on the server as the box maps.
                          [[maybe_unused]] const bool settled = QTest::qWaitFor([&] {
                              about = xTitles(aboutDialog->winId());
                              return about == QStringLiteral("A Propos|A Propos");
                          });
                      }));
    // Both properties must hold the bare title, with no program name appended although one was set
    // above.
    QCOMPARE(about, QStringLiteral("A Propos|A Propos"));
    QCOMPARE(xTitles(f.winId()), QStringLiteral("Caelidor|Caelidor"));
}

// Supplies main() with a QApplication. The class is declared in a .cpp file, so its moc output has
// to be included here to be compiled.
QTEST_MAIN(AboutBoxTest)
#include "test_about_box.moc"
