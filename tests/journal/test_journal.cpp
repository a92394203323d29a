// The journal and its clock in the real window: entries by button, menu and Ctrl+A, saving
// through the real save dialog, and the recovery file that survives a killed program.
#include "tests/support/FormHarness.h"

#include "platform/ImageView.h"
#include "platform/SaveDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace caelidor;

namespace {

// The test runs with LC_ALL=fr_FR.UTF-8: short date and long time of the French locale.
const QString FrenchDateTime = QStringLiteral("dd/MM/yyyy HH:mm:ss");

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Seconds from universal time now back to the "dd/MM/yyyy HH:mm:ss" a text starts with.
qint64 secondsBehindUniversalTime(const QString& text) {
    const QDateTime shown = QDateTime::fromString(text.left(FrenchDateTime.size()), FrenchDateTime);
    if (!shown.isValid()) return -1000;
    return QDateTime(shown.date(), shown.time(), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc());
}

// Answers the next save dialog: look runs on it, then it is accepted with the name chosen,
// or cancelled when chosen is empty.
void answerSaveDialog(std::function<void(QFileDialog*)> look, const QString& chosen) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll->deleteLater();
        poll->stop();
        if (look) look(dialog);
        if (chosen.isEmpty()) {
            dialog->reject();
        } else {
            // Typed into the name field, as a user would: selectFile() leaves a field that
            // already has the focus as it is.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                dialog->reject();
                QFAIL("the save dialog has no file name field");
            }
            name->setText(chosen);
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, as its Save button
        }
    });
    poll->start(10);
}

// The three lines of an entry made at stored positions 0x4000 / 0xC000, as the file holds them.
const QRegularExpression
    EntryBytes(QStringLiteral("\\A(\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d) TU \r\n"
                              "(Azm : 090\xB0 00' 00\" \r\nAlt : - 089\xB0 59' 59\"|AD : 06h 00m "
                              "00s \r\nDec : - 089\xB0 59' 59\")"
                              "\r\n"));

} // namespace

class JournalTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void clockTicksOnTheButtonInUniversalTime();
    void entriesByButtonMenuAndCtrlA();
    void givenStartRunsOnAndIsSaid();
    void saveThroughTheDialog();
    void emptyJournalSavesAnEmptyFile();
    void fileThatCannotBeCreated();
    void failingWriteLeavesTheOldFileWhole();
    void killedProgramLeavesItsEntries();
    void unwritableRecoveryFileReportedOnce();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

void JournalTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The recovery files of this test go to its own folder, never to the user's.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_->filePath(QStringLiteral("data"))));
}

void JournalTest::clockTicksOnTheButtonInUniversalTime() {
    FormHarness h;
    MainWindow& f = *h.form;
    QVERIFY(addEntryButton(&f)->text().isEmpty()); // only its picture until the first tick
    QVERIFY(!addEntryButton(&f)->icon().isNull());
    QVERIFY(!saveJournalButton(&f)->icon().isNull());
    QVERIFY(saveJournalButton(&f)->text().isEmpty());

    // Tokyo has no daylight rules: the clock must still show universal time, not local.
    QCOMPARE(qgetenv("TZ"), QByteArray("Asia/Tokyo"));
    QTRY_VERIFY(!addEntryButton(&f)->text().isEmpty());
    const QString first = addEntryButton(&f)->text();
    QVERIFY2(first.endsWith(QStringLiteral(" TU")) && first.size() == FrenchDateTime.size() + 3,
             qPrintable(first));
    // The caption trails the clock by at most one 500 ms tick plus the second it truncates.
    const qint64 behind = secondsBehindUniversalTime(first);
    QVERIFY2(behind >= 0 && behind <= 2, qPrintable(first));
    QTRY_VERIFY_WITH_TIMEOUT(addEntryButton(&f)->text() != first, 2500);
    QVERIFY(qAbs(caelidor::universalOffsetDays() * 1440 - (-540)) < 1e-9);
}

// A start given through CAELIDOR_UTC (what --utc sets): the clock on the button and the
// entries' stamps run on from it, and the journal's first line says it is in force.
void JournalTest::givenStartRunsOnAndIsSaid() {
    qputenv("CAELIDOR_UTC", "2031-07-14T22:15:30.250");
    FormHarness h;
    qunsetenv("CAELIDOR_UTC");
    MainWindow& f = *h.form;
    const QString note = QStringLiteral(" TU Horloge : départ donné à 2031-07-14 22:15:30.250 TU "
                                        "(--utc), et non l'heure du système");
    const QStringList atStart = journalText(&f)->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(atStart.size(), 1);
    QVERIFY2(atStart[0].startsWith(QStringLiteral("14/07/2031 22:15:3")) &&
                 atStart[0].endsWith(note) &&
                 atStart[0].size() == FrenchDateTime.size() + note.size(),
             qPrintable(atStart[0]));

    QTRY_VERIFY(!addEntryButton(&f)->text().isEmpty());
    const QString first = addEntryButton(&f)->text();
    // Built and shown within a few seconds of the start, never the system's time.
    const QDateTime shown =
        QDateTime::fromString(first.left(FrenchDateTime.size()), FrenchDateTime);
    const qint64 since = QDateTime(QDate(2031, 7, 14), QTime(22, 15, 30)).secsTo(shown);
    QVERIFY2(since >= 0 && since <= 5, qPrintable(first));
    QTRY_VERIFY_WITH_TIMEOUT(addEntryButton(&f)->text() != first, 2500);

    QTest::mouseClick(addEntryButton(&f), Qt::LeftButton);
    const QStringList lines = journalText(&f)->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[1].startsWith(QStringLiteral("14/07/2031 22:15:3")), qPrintable(lines[1]));
}

void JournalTest::entriesByButtonMenuAndCtrlA() {
    FormHarness h;
    MainWindow& f = *h.form;
    f.position()->showAxis1(0x4000);
    f.position()->showAxis2(0xC000);
    journalText(&f)->setPlainText(QStringLiteral("note"));
    QTextCursor start = journalText(&f)->textCursor();
    start.setPosition(0);
    journalText(&f)->setTextCursor(start);
    const QString folder = dir_->filePath(QStringLiteral("data/Caelidor"));

    QByteArray expected; // what the recovery file must hold: every entry so far
    int entries = 0;
    auto checkEntry = [&](const char* how) {
        ++entries;
        const QStringList lines = journalText(&f)->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 1 + 3 * entries);
        QCOMPARE(lines.front(), QStringLiteral("note"));
        const QByteArray entry =
            (lines.mid(lines.size() - 3).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))
                .toLatin1();
        const auto match = EntryBytes.match(QString::fromLatin1(entry));
        QVERIFY2(match.hasMatch(), qPrintable(QString::fromLatin1(how) + QLatin1Char(' ') +
                                              QString::fromLatin1(entry)));
        const qint64 behind = secondsBehindUniversalTime(match.captured(1));
        QVERIFY2(behind >= 0 && behind <= 1, how); // stamped at the click, in universal time
        expected += entry;
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        const QDate day =
            QDate::fromString(match.captured(1).left(10), QStringLiteral("dd/MM/yyyy"));
        QCOMPARE(files.front(), QStringLiteral("journal-%1.txt").arg(day.toString(Qt::ISODate)));
        QCOMPARE(readAll(folder + QLatin1Char('/') + files.front()), expected);
        QCOMPARE(QApplication::focusWidget(), journalText(&f));
        QVERIFY(!journalText(&f)->textCursor().hasSelection());
    };

    control<caelidor::ImageView>(f, "axis1Dial")->setImage(QImage());
    control<caelidor::ImageView>(f, "axis2Dial")->setImage(QImage());
    QTest::mouseClick(addEntryButton(&f), Qt::LeftButton);
    checkEntry("button");
    if (QTest::currentTestFailed()) return;
    QVERIFY(!control<caelidor::ImageView>(f, "axis1Dial")->image().isNull() &&
            !control<caelidor::ImageView>(f, "axis2Dial")->image().isNull()); // both dials redrawn
    QCOMPARE(f.position()->lastDrawn(caelidor::DialKind::Azimuth), 90.0);
    QVERIFY2(expected.contains("Azm : 090"), expected.constData());

    action(f, "equatorialAction")->trigger();
    action(f, "addEntryAction")->trigger();
    checkEntry("menu");
    if (QTest::currentTestFailed()) return;
    QCOMPARE(f.position()->lastDrawn(caelidor::DialKind::RightAscension), 90.0);
    QVERIFY2(expected.contains("AD : 06h 00m 00s \r\n"), expected.constData());

    // Ctrl+A in an entry field: an entry, nothing selected, nothing typed.
    field(f, "declinationDegrees")->setFocus(Qt::MouseFocusReason);
    QCOMPARE(QApplication::focusWidget(), field(f, "declinationDegrees"));
    const QString typed = field(f, "declinationDegrees")->text();
    QTest::keyClick(f.windowHandle(), Qt::Key_A, Qt::ControlModifier);
    checkEntry("Ctrl+A in an entry field");
    if (QTest::currentTestFailed()) return;
    QVERIFY(!field(f, "declinationDegrees")->hasSelectedText());
    QCOMPARE(field(f, "declinationDegrees")->text(), typed);
    QVERIFY(!f.position()->editing());

    // Ctrl+A in the journal itself.
    QTest::keyClick(f.windowHandle(), Qt::Key_A, Qt::ControlModifier);
    checkEntry("Ctrl+A in the journal");
    if (QTest::currentTestFailed()) return;
    QVERIFY(h.errors.messages.isEmpty());
}

void JournalTest::saveThroughTheDialog() {
    FormHarness h;
    MainWindow& f = *h.form;
    journalText(&f)->setPlainText(
        QStringLiteral("01/01/2027 00:00:00 TU \nAlt : + 045° 30' 00\"\nété"));
    const QString chosen = dir_->filePath(QStringLiteral("journal"));
    const QString saved = chosen + QStringLiteral(".txt");
    writeAll(saved, "an older journal, replaced without a question\r\n");

    bool looked = false;
    answerSaveDialog(
        [&](QFileDialog* d) {
            looked = true;
            QCOMPARE(d->nameFilters(), QStringList{QStringLiteral("Texte (*.txt)")});
            QVERIFY(d->testOption(QFileDialog::DontConfirmOverwrite));
            QCOMPARE(d->acceptMode(), QFileDialog::AcceptSave);
        },
        chosen);
    journalText(&f)->setFocus(Qt::MouseFocusReason); // Ctrl+S from the journal itself
    QTest::keyClick(f.windowHandle(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(looked);
    QCOMPARE(readAll(saved),
             QByteArray("01/01/2027 00:00:00 TU \r\nAlt : + 045\xB0 30' 00\"\r\n\xE9t\xE9\r\n"));
    QCOMPARE(saveDialog(&f)->fileName, saved);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{QStringLiteral("journal.txt")});

    // The next time the dialog offers the last name; a cancel changes nothing.
    QString offered;
    answerSaveDialog([&](QFileDialog* d) { offered = d->selectedFiles().value(0); }, QString());
    QTest::mouseClick(saveJournalButton(&f), Qt::LeftButton);
    QCOMPARE(offered, saved);
    QCOMPARE(saveDialog(&f)->fileName, saved);

    // A name with an extension is kept as it is, through the menu this time.
    journalText(&f)->appendPlainText(QStringLiteral("fin"));
    answerSaveDialog(nullptr, dir_->filePath(QStringLiteral("journal.log")));
    action(f, "saveJournalAction")->trigger();
    QCOMPARE(
        readAll(dir_->filePath(QStringLiteral("journal.log"))),
        QByteArray("01/01/2027 00:00:00 TU \r\nAlt : + 045\xB0 30' 00\"\r\n\xE9t\xE9\r\nfin\r\n"));
    QVERIFY(h.errors.messages.isEmpty());
}

void JournalTest::emptyJournalSavesAnEmptyFile() {
    FormHarness h;
    const QString path = dir_->filePath(QStringLiteral("empty.txt"));
    answerSaveDialog(nullptr, path);
    QTest::mouseClick(saveJournalButton(h.form.get()), Qt::LeftButton);
    QVERIFY(QFile::exists(path));
    QCOMPARE(readAll(path), QByteArray());
    QVERIFY(h.errors.messages.isEmpty());
}

void JournalTest::fileThatCannotBeCreated() {
    FormHarness h;
    journalText(h.form.get())->setPlainText(QStringLiteral("kept"));
    const QString path = dir_->filePath(QStringLiteral("no-such-folder/journal.txt"));
    answerSaveDialog(nullptr, path);
    QTest::mouseClick(saveJournalButton(h.form.get()), Qt::LeftButton);
    QCOMPARE(h.errors.messages,
             QStringList{QStringLiteral("Ne peut créer le fichier ") + path + "."});
    QCOMPARE(journalText(h.form.get())->toPlainText(), QStringLiteral("kept"));
    QVERIFY(!QFile::exists(path));
}

void JournalTest::failingWriteLeavesTheOldFileWhole() {
    FormHarness h;
    const QString path = dir_->filePath(QStringLiteral("night.txt"));
    const QByteArray old = QByteArray("last night's journal\r\n").repeated(4);
    writeAll(path, old);
    const QString journal = QStringLiteral("a line of tonight's journal\n").repeated(8);
    journalText(h.form.get())->setPlainText(journal);

    // Files of this process may grow to 40 bytes: the write fails half-way, as on a full disk.
    struct rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    tiny.rlim_cur = 40;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    answerSaveDialog(nullptr, path);
    QTest::mouseClick(saveJournalButton(h.form.get()), Qt::LeftButton);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(h.errors.messages, QStringList{QStringLiteral("Erreur d'écriture dans le flux.")});
    QCOMPARE(readAll(path), old);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("night.txt")}); // no temporary file left
    QCOMPARE(journalText(h.form.get())->toPlainText(), journal);
}

namespace {

// Runs this program as a child that makes three entries in the real window, says what it
// did on its standard output and then waits; the child is then killed with SIGKILL.
struct EntriesChild {
    explicit EntriesChild(const QString& dataHome) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--add-entries")});
        while (!said.contains('\n') && process.waitForReadyRead(10000))
            said += process.readAllStandardOutput();
        process.kill(); // no clean-up of any kind
        process.waitForFinished();
        errors = process.readAllStandardError();
    }
    QProcess process;
    QByteArray said, errors;
};

} // namespace

void JournalTest::killedProgramLeavesItsEntries() {
    const EntriesChild child(dir_->filePath(QStringLiteral("data")));
    QCOMPARE(child.said, QByteArray("lines 9, error boxes 0\n"));
    QCOMPARE(child.process.exitStatus(), QProcess::CrashExit);

    const QDir folder(dir_->filePath(QStringLiteral("data/Caelidor")));
    const QStringList files = folder.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QString rest = QString::fromLatin1(readAll(folder.filePath(files.front())));
    for (int i = 0; i < 3; ++i) {
        const auto match = EntryBytes.match(rest);
        QVERIFY2(match.hasMatch(), qPrintable(rest));
        rest.remove(0, match.capturedLength());
    }
    QCOMPARE(rest, QString());
}

void JournalTest::unwritableRecoveryFileReportedOnce() {
    const QString notAFolder = dir_->filePath(QStringLiteral("file"));
    writeAll(notAFolder, "");
    const EntriesChild child(notAFolder);
    // The entries are made all the same, without a box in the observer's way.
    QCOMPARE(child.said, QByteArray("lines 9, error boxes 0\n"));
    QCOMPARE(child.errors.count("caelidor: journal entries are not kept in"), 1);
}

// The child of killedProgramLeavesItsEntries: the real window, a few clicks, then it waits.
static int addEntriesAndWait(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Caelidor"));
    ErrorRecorder errors;
    MainWindow form;
    form.show();
    form.position()->showAxis1(0x4000);
    form.position()->showAxis2(0xC000);
    for (int i = 0; i < 3; ++i)
        addEntryButton(&form)->click();
    std::printf("lines %d, error boxes %d\n", int(journalText(&form)->document()->blockCount()),
                int(errors.messages.size()));
    std::fflush(stdout);
    return app.exec();
}

int main(int argc, char** argv) {
    if (argc == 2 && qstrcmp(argv[1], "--add-entries") == 0) return addEntriesAndWait(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Caelidor"));
    JournalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_journal.moc"
