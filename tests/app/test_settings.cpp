// The settings file on the real window: what a run leaves for the next one.
#include "tests/support/FormHarness.h"

#include "platform/Application.h"
#include "platform/NightVision.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace caelidor;

namespace {

// A file that cannot be opened gives "<missing>", which a failed comparison then shows, whereas an
// empty file gives an empty text.
QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces what the file held. It is opened without the Text flag, so "\r\n" and "\n" reach it
// exactly as given.
bool store(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The value of a key as the file holds it, blanks around it dropped.
QByteArray storedValue(const QByteArray& text, const QByteArray& key) {
    // Sections are not looked at: the first line that fits wins, so a text with the same key in an
    // earlier section gives that one's value.
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // The "=" must follow the key directly. That keeps a key from matching a longer one that
        // begins alike, and it means that "Foreign = mine" is not found as "Foreign". Trimming
        // also takes off the "\r" of a CRLF line.
        if (trimmed.startsWith(key + '=')) return trimmed.mid(key.size() + 1).trimmed();
    }
    return "<missing>";
}

// One run of the program from a given executable path, with pseudo-terminals as COM1,
// COM3 and COM5.
struct Run {
    // The path and the devices must be in place before the window is built, as it takes its
    // settings and its port from them.
    explicit Run(const QString& exe) {
        setExePath(exe);
        setComDevices({{1, com1.slavePath()}, {3, com3.slavePath()}, {5, com5.slavePath()}});
        installProgramFonts();
        form = std::make_unique<MainWindow>();
        form->show();
    }
    // Null when the menu has no such port, so it is to be called with numbers known to be there.
    QAction* port(int n) const { return form->findChild<QAction*>(QStringLiteral("COM%1").arg(n)); }
    // Closing the window is what saves the settings, so a test reads the file after this call.
    void quit() { form->close(); }

    // Members are destroyed in reverse order: the window goes first, while the pseudo-terminals
    // and the error recorder it may still use are alive.
    HandControlPty com1, com3, com5;
    ErrorRecorder errors;
    std::unique_ptr<MainWindow> form;
};

// A program folder of its own; the settings file is caelidor.ini, section "caelidor".
struct Program {
    // Just a path: no file is made there, since only the folder and the settings file beside the
    // program matter.
    QString exe() const { return folder.filePath(QStringLiteral("caelidor")); }
    QString ini() const { return folder.filePath(QStringLiteral("caelidor.ini")); }
    // The folder is deleted with this object, so a Program has to be declared before the Run that
    // uses it.
    QTemporaryDir folder;
};

// The configuration folder for the length of a test.
class ConfigHome {
public:
    // Has to be made before the Run that should see it. The destructor puts the old value back,
    // even when a check fails and the test returns early. A variable that was unset comes back
    // empty, which the XDG rules treat the same way.
    explicit ConfigHome(const QString& path) : old_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path));
    }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", old_); }

private:
    QByteArray old_;
};

// What stands at a path, as far as a run could change it: the node itself (links not
// followed), its inode and times, a link's target, a file's bytes, a folder's entries.
QString nodeState(const QString& path) {
    // Two equal texts mean that nothing was written, replaced or retouched in between. The access
    // time is left out because merely reading may change it.
    const QByteArray native = QFile::encodeName(path);
    struct stat node {};
    // lstat describes a link itself. With stat, the link to /dev/zero would show the device's
    // state and hide a replaced link.
    if (::lstat(native.constData(), &node) != 0) return QStringLiteral("<missing>");
    // The inode shows a file swapped for another of the same content. The change time shows a
    // write even if the modification time was set back afterwards.
    QString state = QStringLiteral("mode %1 inode %2 mtime %3.%4 ctime %5.%6")
                        .arg(node.st_mode, 0, 8)
                        .arg(node.st_ino)
                        .arg(node.st_mtim.tv_sec)
                        .arg(node.st_mtim.tv_nsec)
                        .arg(node.st_ctim.tv_sec)
                        .arg(node.st_ctim.tv_nsec);
    if (S_ISLNK(node.st_mode)) state += QStringLiteral(" -> ") + QFile::symLinkTarget(path);
    // Content is read from regular files alone: opening a FIFO would wait for a writer, and
    // /dev/zero has no end.
    if (S_ISREG(node.st_mode))
        state += QStringLiteral(" sha1 ") +
                 QCryptographicHash::hash(fileText(path), QCryptographicHash::Sha1).toHex();
    // Hidden and System are needed to list dot files, FIFOs and broken links, which a plain
    // listing passes over.
    if (S_ISDIR(node.st_mode))
        state += QStringLiteral(" holds ") +
                 QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System).join('/');
    return state;
}

// Follows links, unlike nodeState, and gives 0 when there is nothing at the path.
ino_t inodeOf(const QString& path) {
    struct stat node {};
    return ::stat(QFile::encodeName(path).constData(), &node) == 0 ? node.st_ino : 0;
}

// Standard error of this process, caught in a file while it lives.
class StderrCapture {
public:
    // Works on the file descriptor and not on the stream, so output that bypasses stdio is caught
    // as well.
    StderrCapture() : file_(QDir(folder_.path()).filePath(QStringLiteral("stderr"))) {
        // Text still buffered from before belongs to the real standard error, so it is flushed
        // before the descriptor changes.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(file_).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    // Everything written so far; standard error goes back to where it was.
    QByteArray text() {
        // Restoring comes first because it flushes the stream into the file. It also ends the
        // capture: a later call gives the same text, and new output goes to the real standard
        // error.
        restore();
        return fileText(file_);
    }

private:
    void restore() {
        // -1 marks that the descriptor is already back, so the destructor does nothing after
        // text().
        if (saved_ < 0) return;
        // Must run while the descriptor still points at the file, or the last buffered lines would
        // land on the real standard error.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    // Declared before file_ because members are initialised in this order and file_ is built from
    // the folder's path.
    QTemporaryDir folder_;
    QString file_;
    int saved_ = -1;
};

// A program folder the user cannot write, holding a settings file they can. Root writes
// any folder, so root gets a read-only bind mount of the folder in a mount namespace of its
// own, with the file mounted writable again on top; anybody else a folder without write
// permission.
class ReadOnlyFolder {
public:
    // The object may fail to do its work, so callers ask made() first and show why() when it is
    // false. It must be destroyed before the folder is deleted.
    ReadOnlyFolder(const QString& folder, const QString& file)
        : folder_(QFile::encodeName(folder)), file_(QFile::encodeName(file)) {
        if (::geteuid() != 0) {
            // The execute permission stays, since without it nothing inside the folder could be
            // reached. The file keeps its own permissions, so it can still be written in place,
            // but no entry can be added, renamed or removed.
            made_ = QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            if (!made_) why_ = QStringLiteral("cannot take the write permission off the folder");
            return;
        }
        const char* failed = nullptr;
        // The order matters. Mounts are made private first, or the later ones could spread to the
        // namespace this one was copied from. The folder is then bound to itself, as read-only can
        // be set on a mount of its own but not in the same call as the bind. The file comes last:
        // its bind starts out read-only like the folder's, and the remount without MS_RDONLY lifts
        // that.
        if (::unshare(CLONE_NEWNS) != 0)
            failed = "unshare(CLONE_NEWNS)";
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            failed = "making the mounts private";
        else if (::mount(folder_, folder_, nullptr, MS_BIND, nullptr) != 0)
            failed = "binding the folder";
        else if (::mount(nullptr, folder_, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            failed = "making the folder read-only";
        else if (::mount(file_, file_, nullptr, MS_BIND, nullptr) != 0 ||
                 ::mount(nullptr, file_, nullptr, MS_REMOUNT | MS_BIND, nullptr) != 0)
            failed = "making the file writable";
        // The chain stops at the first call that fails, so failed names that step and errno still
        // belongs to it.
        made_ = !failed;
        if (failed)
            why_ = QStringLiteral("%1 failed: %2 (root needs private mounts: a machine or a full "
                                  "container, not a plain chroot; or run the tests as a user)")
                       .arg(failed, QString::fromLocal8Bit(strerror(errno)));
    }
    ~ReadOnlyFolder() {
        // The write permission has to come back, or the temporary folder could not be emptied and
        // deleted. For root, the file's mount lies inside the folder's and is taken off first;
        // MNT_DETACH lets go of both even if something still has them open.
        if (::geteuid() != 0) {
            QFile::setPermissions(QFile::decodeName(folder_),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return;
        }
        ::umount2(file_, MNT_DETACH);
        ::umount2(folder_, MNT_DETACH);
    }
    bool made() const { return made_; }
    const QString& why() const { return why_; }

private:
    QByteArray folder_, file_;
    bool made_ = false;
    QString why_;
};

} // namespace

// Most tests follow one pattern: prepare a settings file or none, start a Run, look at the window,
// quit, then read the file. A second Run on the same path stands for the next start of the
// program.
class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void noFileGivesTheDefaults();
    void storedTextsReadAndSavedBack_data();
    void storedTextsReadAndSavedBack();
    void restartKeepsWhatWasSet();
    void nightVisionTurnedOnIsKept();
    // Night vision is state of the whole process and outlives the window. Qt Test calls this after
    // every test and data row, failed ones included, so none starts with it on.
    void cleanup() { caelidor::setNightVision(false); }
    void portMissingFromTheMenu();
    void minimisedWindowSavesItsLastNormalPlace();
    void readOnlyFileIsLeftAsItIs();
    void unwritableProgramFolderUsesTheConfigurationFolder();
    void failedSaveAtShutdownIsShownAndThePortStillCloses();
    void offScreenPlaceComesBackOnScreen_data();
    void offScreenPlaceComesBackOnScreen();
    void pathThatIsNoSettingsFileIsLeftAlone_data();
    void pathThatIsNoSettingsFileIsLeftAlone();
    void writableFileInAReadOnlyFolderIsWrittenInPlace();
};

void SettingsTest::initTestCase() {
    // As the program's entry names it: the configuration folder is named after it.
    QCoreApplication::setApplicationName(QStringLiteral("Caelidor"));
}

void SettingsTest::noFileGivesTheDefaults() {
    Program program;
    Run run(program.exe());
    MainWindow& f = *run.form;
    QCOMPARE(f.pos(), QPoint(200, 200));
    QVERIFY(!action(f, "alwaysOnTopAction")->isChecked());
    QVERIFY(!f.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(int(f.layoutIndex()), 0);
    QVERIFY(action(f, "normalLayoutAction")->isChecked());
    QCOMPARE(control<QWidget>(f, "clientArea")->size(), QSize(328, 298));
    QVERIFY(!action(f, "invertXAction")->isChecked() && !action(f, "invertYAction")->isChecked());
    QCOMPARE(int(f.portNumber()), 1);
    QVERIFY(run.port(1)->isChecked());
    QVERIFY(!run.port(3)->isChecked() && !run.port(5)->isChecked());
    QCOMPARE(control<QToolButton>(f, "connectButton")->toolTip(),
             QStringLiteral("Connexion RS232 : COM1"));
    QCOMPARE(f.mount()->port()->portNumber(), 1);
    // One sum is enough for four offsets: they are held as 0 to 65535, where a stored -1 reads as
    // 65535, so they cannot cancel each other out.
    QCOMPARE(f.position()->offsets().azimuth + f.position()->offsets().altitude +
                 f.position()->offsets().rightAscension + f.position()->offsets().declination,
             0);
    // Checked before any quit, because closing the window would write the file.
    QVERIFY2(!QFile::exists(program.ini()), "reading never makes the file");
    QVERIFY(run.errors.messages.isEmpty());
}

// "held" is what the window shows after reading the stored text, and "saved" is what it writes
// back on closing, so a text out of range is replaced by the value it was taken for.
void SettingsTest::storedTextsReadAndSavedBack_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("held");
    QTest::addColumn<QByteArray>("saved");
    // The layout keeps 8 bits: 257 - 256 = 1. By the same rule -1 becomes 255, which is no layout
    // and gives Normal, as 5 does.
    QTest::newRow("Position 257 is Horizontal")
        << QByteArray("Position") << QByteArray("257") << 1 << QByteArray("1");
    QTest::newRow("Position 5 is Normal")
        << QByteArray("Position") << QByteArray("5") << 0 << QByteArray("0");
    QTest::newRow("Position -1 is Normal")
        << QByteArray("Position") << QByteArray("-1") << 0 << QByteArray("0");
    // Both 0x and $ introduce a hexadecimal number, and what is saved is plain decimal.
    QTest::newRow("COM 0x3") << QByteArray("COM") << QByteArray("0x3") << 3 << QByteArray("3");
    QTest::newRow("COM $3") << QByteArray("COM") << QByteArray("$3") << 3 << QByteArray("3");
    QTest::newRow("COM 3 and a blank")
        << QByteArray("COM") << QByteArray("3 ") << 3 << QByteArray("3");
    // A text that is a number only in part is not cut short to 3: the default, port 1, is used.
    QTest::newRow("COM 3x") << QByteArray("COM") << QByteArray("3x") << 1 << QByteArray("1");
    QTest::newRow("COM 261 keeps 8 bits")
        << QByteArray("COM") << QByteArray("261") << 5 << QByteArray("5");
    // Offsets keep 16 bits, so they wrap at 65536: -1 gives 65535, 65536 gives 0, and 70000 gives
    // 70000 - 65536 = 4464.
    QTest::newRow("OffSetAzm -1") << QByteArray("OffSetAzm") << QByteArray("-1") << 65535
                                  << QByteArray("65535");
    QTest::newRow("OffSetAzm 65536")
        << QByteArray("OffSetAzm") << QByteArray("65536") << 0 << QByteArray("0");
    QTest::newRow("OffSetDec 70000")
        << QByteArray("OffSetDec") << QByteArray("70000") << 4464 << QByteArray("4464");
    // Any number but 0 counts as on and is saved as 1, while a word such as "yes" is no number and
    // gives the default, off.
    QTest::newRow("AlwaysOnTop 2")
        << QByteArray("AlwaysOnTop") << QByteArray("2") << 1 << QByteArray("1");
    QTest::newRow("AlwaysOnTop yes")
        << QByteArray("AlwaysOnTop") << QByteArray("yes") << 0 << QByteArray("0");
    QTest::newRow("NightVision 1")
        << QByteArray("NightVision") << QByteArray("1") << 1 << QByteArray("1");
    QTest::newRow("NightVision 0 kept")
        << QByteArray("NightVision") << QByteArray("0") << 0 << QByteArray("0");
    QTest::newRow("NightVision 2")
        << QByteArray("NightVision") << QByteArray("2") << 1 << QByteArray("1");
    QTest::newRow("NightVision yes is the default")
        << QByteArray("NightVision") << QByteArray("yes") << 0 << QByteArray("0");
    // The Normal layout is 328 pixels wide, so on a screen starting at 0 a window at -300 still
    // shows its last 28.
    QTest::newRow("Left -300 kept: the title bar shows")
        << QByteArray("Left") << QByteArray("-300") << -300 << QByteArray("-300");
}

void SettingsTest::storedTextsReadAndSavedBack() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, stored);
    QFETCH(int, held);
    QFETCH(QByteArray, saved);
    Program program;
    QVERIFY(store(program.ini(), "[caelidor]\r\n" + key + "=" + stored + "\r\n"));
    Run run(program.exe());
    MainWindow& f = *run.form;
    // Every key used in the rows needs an entry here: for one that is not in the map, value()
    // gives 0, and a row expecting 0 would pass without testing anything.
    const QMap<QByteArray, int> state{
        {"Position", f.layoutIndex()},
        {"COM", f.portNumber()},
        {"OffSetAzm", f.position()->offsets().azimuth},
        {"OffSetDec", f.position()->offsets().declination},
        {"AlwaysOnTop", action(f, "alwaysOnTopAction")->isChecked()},
        {"Left", f.pos().x()},
        {"NightVision", action(f, "nightVisionAction")->isChecked() && caelidor::nightVision()},
    };
    QCOMPARE(state.value(key), held);
    run.quit();
    QCOMPARE(storedValue(fileText(program.ini()), key), saved);
    QVERIFY(run.errors.messages.isEmpty());
}

// The first run sets values that differ from the defaults, the second must find them again, and
// the file is compared byte by byte after both.
void SettingsTest::restartKeepsWhatWasSet() {
    Program program;
    {
        Run run(program.exe());
        MainWindow& f = *run.form;
        f.move(150, 120);
        action(f, "verticalLayoutAction")->trigger();
        action(f, "alwaysOnTopAction")->trigger();
        action(f, "invertXAction")->trigger();
        run.port(5)->trigger();
        setOffset(f, &caelidor::PositionPanel::Offsets::azimuth, 1234);
        setOffset(f, &caelidor::PositionPanel::Offsets::altitude, 65535);
        setOffset(f, &caelidor::PositionPanel::Offsets::rightAscension, 7);
        setOffset(f, &caelidor::PositionPanel::Offsets::declination, 40000);
        run.quit();
        QVERIFY(run.errors.messages.isEmpty());
    }
    // The whole text is compared, so the order of the keys counts too. NightVision is not there
    // because it was never turned on in this run.
    QCOMPARE(fileText(program.ini()),
             QByteArray("[caelidor]\nTop=120\nLeft=150\nAlwaysOnTop=1\nPosition=2\n"
                        "InverserX=1\nInverserY=0\nCOM=5\nOffSetAzm=1234\nOffSetAlt=65535\n"
                        "OffSetAD=7\nOffSetDec=40000\n"));

    // The user adds a key and a section of their own between two runs.
    QByteArray text = fileText(program.ini());
    // The added line stands between two of the program's own keys, and has blanks around its "=",
    // to show that it is neither moved nor tidied.
    text.replace("COM=5\n", "COM=5\nForeign = mine\n");
    // The other section comes first and has a Top of its own. If sections were ignored, the window
    // would open at 1 and not at 120.
    text.prepend("; notes\n[Other]\nTop=1\n\n");
    QVERIFY(store(program.ini(), text));
    {
        Run run(program.exe());
        MainWindow& f = *run.form;
        QCOMPARE(f.pos(), QPoint(150, 120));
        QCOMPARE(int(f.layoutIndex()), 2);
        QVERIFY(action(f, "verticalLayoutAction")->isChecked());
        QCOMPARE(control<QWidget>(f, "clientArea")->size(), QSize(178, 658));
        QVERIFY(action(f, "alwaysOnTopAction")->isChecked());
        QVERIFY(f.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(action(f, "invertXAction")->isChecked());
        QVERIFY(!action(f, "invertYAction")->isChecked());
        QCOMPARE(int(f.portNumber()), 5);
        QVERIFY(run.port(5)->isChecked() && !run.port(1)->isChecked());
        QCOMPARE(control<QToolButton>(f, "connectButton")->toolTip(),
                 QStringLiteral("Connexion RS232 : COM5"));
        QCOMPARE(f.mount()->port()->portNumber(), 5);
        QCOMPARE(f.position()->offsets().azimuth, 1234);
        QCOMPARE(f.position()->offsets().altitude, 65535);
        QCOMPARE(f.position()->offsets().rightAscension, 7);
        QCOMPARE(f.position()->offsets().declination, 40000);
        // The one change of this run, so in the file only Position may differ, from 2 to 0.
        action(f, "normalLayoutAction")->trigger();
        run.quit();
    }
    // The note, the other section, the blank line and the foreign key must all be where the user
    // put them.
    QCOMPARE(fileText(program.ini()),
             QByteArray("; notes\n[Other]\nTop=1\n\n[caelidor]\nTop=120\nLeft=150\n"
                        "AlwaysOnTop=1\nPosition=0\nInverserX=1\nInverserY=0\nCOM=5\n"
                        "Foreign = mine\nOffSetAzm=1234\nOffSetAlt=65535\nOffSetAD=7\n"
                        "OffSetDec=40000\n"));
}

void SettingsTest::nightVisionTurnedOnIsKept() {
    Program program;
    {
        Run run(program.exe());
        QVERIFY(!caelidor::nightVision());
        action(*run.form, "nightVisionAction")->trigger();
        run.quit();
    }
    QCOMPARE(storedValue(fileText(program.ini()), "NightVision"), QByteArray("1"));
    // A new process would start with night vision off. Without this reset the second run could
    // pass on what the first left in memory, whatever the file says.
    caelidor::setNightVision(false);
    {
        Run run(program.exe());
        QVERIFY(action(*run.form, "nightVisionAction")->isChecked());
        QVERIFY(caelidor::nightVision());
        action(*run.form, "nightVisionAction")->trigger();
        QVERIFY(!caelidor::nightVision());
        run.quit();
    }
    // Off again: the key stays, saying so.
    QCOMPARE(storedValue(fileText(program.ini()), "NightVision"), QByteArray("0"));
}

// A port the menu does not offer is kept as it is and not turned into COM1: the mount gets number
// 7, no item is checked, and the tooltip names no port.
void SettingsTest::portMissingFromTheMenu() {
    Program program;
    QVERIFY(store(program.ini(), "[caelidor]\nCOM=7\n"));
    Run run(program.exe());
    MainWindow& f = *run.form;
    QCOMPARE(int(f.portNumber()), 7);
    for (const QAction* port : control<QMenu>(f, "portMenu")->actions())
        QVERIFY(!port->isChecked());
    QCOMPARE(control<QToolButton>(f, "connectButton")->toolTip(),
             QStringLiteral("Connexion RS232"));
    QCOMPARE(f.mount()->port()->portNumber(), 7);
}

void SettingsTest::minimisedWindowSavesItsLastNormalPlace() {
    Program program;
    Run run(program.exe());
    MainWindow& f = *run.form;
    f.move(150, 120);
    f.showMinimized();
    // Minimising goes through the window system and may take a moment, so the state is waited for.
    QTRY_VERIFY(f.windowState() & Qt::WindowMinimized);
    // This move comes while the window is minimised, so 10, 10 must not replace 150, 120 as the
    // place to save.
    f.move(10, 10);
    run.quit();
    const QByteArray text = fileText(program.ini());
    QCOMPARE(storedValue(text, "Left"), QByteArray("150"));
    QCOMPARE(storedValue(text, "Top"), QByteArray("120"));
}

// Layout, axis and place are all changed, so there is something to save on closing. The file must
// still hold the same bytes, and no error is shown for it.
void SettingsTest::readOnlyFileIsLeftAsItIs() {
    Program program;
    const QByteArray stored = "[caelidor]\r\nPosition=1\r\nCOM=3\r\n";
    QVERIFY(store(program.ini(), stored));
    QVERIFY(QFile::setPermissions(program.ini(),
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    Run run(program.exe());
    MainWindow& f = *run.form;
    QCOMPARE(int(f.layoutIndex()), 1);
    action(f, "verticalLayoutAction")->trigger();
    action(f, "invertXAction")->trigger();
    f.move(150, 120);
    run.quit();
    QCOMPARE(fileText(program.ini()), stored);
    QVERIFY(run.errors.messages.isEmpty());
}

void SettingsTest::unwritableProgramFolderUsesTheConfigurationFolder() {
    QTemporaryDir root;
    // Root may write any folder: a program "folder" that is a plain file stands for one
    // the user cannot write.
    QVERIFY(store(root.filePath(QStringLiteral("bin")), "not a folder"));
    // A path that goes through a plain file fails for everybody, root included, because the system
    // refuses to treat "bin" as a folder.
    const QString exe = root.filePath(QStringLiteral("bin/caelidor"));
    const ConfigHome config(root.filePath(QStringLiteral("config")));
    // The folder "Caelidor" is the application name set in initTestCase. Nothing of this path
    // exists yet, so the first save has to create the folders as well.
    const QString ini = root.filePath(QStringLiteral("config/Caelidor/caelidor.ini"));
    {
        Run run(exe);
        action(*run.form, "horizontalLayoutAction")->trigger();
        run.port(3)->trigger();
        run.quit();
        QVERIFY(run.errors.messages.isEmpty());
    }
    const QByteArray text = fileText(ini);
    QCOMPARE(storedValue(text, "Position"), QByteArray("1"));
    QVERIFY(text.startsWith("[caelidor]\n"));
    {
        // A new start must look in the same place: layout 1 and port 3 can come only from the file
        // in the configuration folder.
        Run run(exe);
        QCOMPARE(int(run.form->layoutIndex()), 1);
        QCOMPARE(int(run.form->portNumber()), 3);
    }
}

// Both places for the settings lie behind plain files, so neither can be written. The port is
// connected first, to show that a failed save does not cut the rest of the shutdown short.
void SettingsTest::failedSaveAtShutdownIsShownAndThePortStillCloses() {
    QTemporaryDir root;
    QVERIFY(store(root.filePath(QStringLiteral("bin")), "not a folder"));
    QVERIFY(store(root.filePath(QStringLiteral("config")), "not a folder either"));
    const ConfigHome config(root.filePath(QStringLiteral("config")));
    Run run(root.filePath(QStringLiteral("bin/caelidor")));
    MainWindow& f = *run.form;
    run.port(3)->trigger();
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QVERIFY(f.mount()->connected());
    run.quit();
    // The whole list is compared: one message, naming the file in the configuration folder, which
    // was the last place tried.
    QCOMPARE(run.errors.messages,
             QStringList{QStringLiteral("Ne peut écrire dans ") +
                         root.filePath(QStringLiteral("config/Caelidor/caelidor.ini")) + '.'});
    QVERIFY(!f.mount()->connected());
    // A timer left running would go on working on a mount that is no longer connected.
    QVERIFY(!f.mount()->pollTimer()->isActive() && !journalClock(&f)->isActive());
    SerialPort other;
    other.setPortNumber(3);
    other.open();
    QVERIFY2(other.isOpen(), "the device is free again");
}

void SettingsTest::offScreenPlaceComesBackOnScreen_data() {
    // The rows are built from the screen at hand, so they hold for any size. The edges come from
    // the available area, without panels and docks, but the fallback counts 200, 200 from the
    // corner of the whole screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint fallback =
        QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(200, 200);
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QPoint>("expected");
    // QRect::right() is the last column inside, so one more is the first place with nothing of the
    // window on the screen. The same goes for bottom().
    QTest::newRow("right of the screen") << QPoint(screen.right() + 1, 100) << fallback;
    QTest::newRow("below the screen") << QPoint(100, screen.bottom() + 1) << fallback;
    QTest::newRow("far above the screen") << QPoint(100, screen.top() - 500) << fallback;
    // Holds as long as no connected screen reaches that far to the left.
    QTest::newRow("on a monitor that is gone") << QPoint(-1500, 300) << fallback;
    // These last two rows are kept as stored: 28 pixels of the window's width or a strip of its
    // title bar are still in view, so the user can drag it back.
    QTest::newRow("partly off the left edge")
        << QPoint(screen.left() - 300, 100) << QPoint(screen.left() - 300, 100);
    QTest::newRow("title bar at the bottom edge")
        << QPoint(100, screen.bottom() - 5) << QPoint(100, screen.bottom() - 5);
}

void SettingsTest::offScreenPlaceComesBackOnScreen() {
    QFETCH(QPoint, stored);
    QFETCH(QPoint, expected);
    Program program;
    // Top is the y and Left the x, hence the order of the two arguments.
    QVERIFY(store(program.ini(), QStringLiteral("[caelidor]\nTop=%1\nLeft=%2\n")
                                     .arg(stored.y())
                                     .arg(stored.x())
                                     .toLatin1()));
    Run run(program.exe());
    QCOMPARE(run.form->pos(), expected);
    run.quit();
    // The place written is the one the window really had, so a corrected place replaces the stored
    // one for the next start.
    const QByteArray text = fileText(program.ini());
    QCOMPARE(storedValue(text, "Left").toInt(), expected.x());
    QCOMPARE(storedValue(text, "Top").toInt(), expected.y());
}

// "kind" tells the test what to put at the path, and "reason" is the wording expected for it on
// standard error.
void SettingsTest::pathThatIsNoSettingsFileIsLeftAlone_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo"
                          << "a named pipe";
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "a device";
    QTest::newRow("folder") << "folder"
                            << "a folder";
    QTest::newRow("2 MiB file") << "large"
                                << "larger than 1 MiB";
}

void SettingsTest::pathThatIsNoSettingsFileIsLeftAlone() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    Program program;
    const QByteArray ini = QFile::encodeName(program.ini());
    // At most one of these conditions holds for a row. The large file is a valid settings file
    // apart from its size: 2 << 20 is 2097152 bytes of comment, twice the limit of 1 MiB.
    if (kind == "fifo") QVERIFY(::mkfifo(ini.constData(), 0600) == 0);
    if (kind == "zero") QVERIFY(::symlink("/dev/zero", ini.constData()) == 0);
    if (kind == "folder") QVERIFY(QDir().mkdir(program.ini()));
    // Read, it would give port 3 and the Horizontal layout.
    if (kind == "large")
        QVERIFY(store(program.ini(),
                      "[caelidor]\nCOM=3\nPosition=1\n; " + QByteArray(2 << 20, 'x') + '\n'));
    const QString before = nodeState(program.ini());

    // Starts before the Run, as the line may be written while the window is being built.
    StderrCapture stderrText;
    {
        // A start that blocked or read without end never gets past here: the test's
        // time-out tells it.
        Run run(program.exe());
        MainWindow& f = *run.form;
        QCOMPARE(f.pos(), QPoint(200, 200));
        QCOMPARE(int(f.portNumber()), 1);
        QCOMPARE(int(f.layoutIndex()), 0);
        QVERIFY(run.port(1)->isChecked());
        // Gives the closing window a change to save, so that a write which ignored the refusal at
        // the start would show.
        action(f, "verticalLayoutAction")->trigger();
        run.quit();
        QVERIFY(run.errors.messages.isEmpty());
    }
    const QByteArray said = stderrText.text();
    const QByteArray line = "caelidor: the settings file " + ini + " is " + reason.toUtf8() +
                            ": it is neither read nor written, the defaults are used\n";
    // Exactly once: the path matters at the start and again on closing, but the user is told a
    // single time.
    QVERIFY2(said.count(line) == 1, said.constData());
    // Since the change time is part of the state, even a write of the same bytes would be noticed.
    QCOMPARE(nodeState(program.ini()), before);
}

// With the folder closed to new files, saving through a temporary file and a rename is impossible.
// The program has to fall back on writing into the existing file, without a message.
void SettingsTest::writableFileInAReadOnlyFolderIsWrittenInPlace() {
    Program program;
    QVERIFY(store(program.ini(), "[Other]\r\nx=1\r\n[caelidor]\r\nCOM=3\r\n"));
    const ino_t inode = inodeOf(program.ini());
    // Declared after program, so it is undone first and the temporary folder can then be deleted.
    // The file had to be stored before this point.
    const ReadOnlyFolder readOnly(program.folder.path(), program.ini());
    // A machine that allows neither way says nothing about the program, so the test is skipped
    // with the reason and does not fail.
    if (!readOnly.made())
        QSKIP(qPrintable(QStringLiteral("no read-only folder to try: ") + readOnly.why()));
    // Makes sure the obstacle is real: in a folder that could still be written, the test would
    // pass without trying the in-place path.
    QVERIFY2(::access(QFile::encodeName(program.folder.path()).constData(), W_OK) != 0,
             "the folder is still writable");
    StderrCapture stderrText;
    {
        Run run(program.exe());
        QCOMPARE(int(run.form->portNumber()), 3);
        action(*run.form, "horizontalLayoutAction")->trigger();
        run.quit();
        QCOMPARE(run.errors.messages, QStringList());
    }
    // COM stays where it was and the missing keys follow in their usual order. The new lines end
    // in "\r\n" because the file's own lines do.
    QCOMPARE(fileText(program.ini()),
             QByteArray("[Other]\r\nx=1\r\n[caelidor]\r\nCOM=3\r\nTop=200\r\nLeft=200\r\n"
                        "AlwaysOnTop=0\r\nPosition=1\r\nInverserX=0\r\nInverserY=0\r\n"
                        "OffSetAzm=0\r\nOffSetAlt=0\r\nOffSetAD=0\r\nOffSetDec=0\r\n"));
    // The same inode proves that the file was written in place, since a rename would have put
    // another one there.
    QCOMPARE(inodeOf(program.ini()), inode);
    // No temporary or lock file may be left beside the settings.
    QCOMPARE(QDir(program.folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("caelidor.ini")});
    QCOMPARE(stderrText.text(), QByteArray());
}

QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
