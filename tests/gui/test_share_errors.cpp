// A wrong share is told where the user looks: a bad CAELIDOR_SHARE or "Share=" value, or a
// share that cannot listen, shows in the real window's error box once per start (besides
// standard error), and the window runs on, connects and disconnects without a share and
// without telling it again.
#include "tests/support/FormHarness.h"

#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port some other program listens on.
class BusyPort {
public:
    BusyPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~BusyPort() { ::close(fd_); }
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

} // namespace

class ShareErrorsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { qunsetenv("CAELIDOR_SHARE"); }
    void cleanup() { qunsetenv("CAELIDOR_SHARE"); }
    void wrongShareShownOncePerStart_data();
    void wrongShareShownOncePerStart();
    void linkRefusedAtConnectShownOncePerStart();
};

// In each text %PORT% is a free loopback port, %BUSY% one another program holds, %DIR% a
// folder with a file "notes" in it. A null variable is left unset; an empty setting is
// no "Share" key.
void ShareErrorsTest::wrongShareShownOncePerStart_data() {
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("box"); // empty: no box, and the share runs
    QTest::newRow("variable wrong")
        << "tcp://127.0.0.1:99999"
        << ""
        << R"(CAELIDOR_SHARE: "tcp://127.0.0.1:99999": port must be 1-65535.)";
    QTest::newRow("setting wrong") << QString() << "pty:relative"
                                   << R"(Share: "pty:relative": path must be absolute.)";
    QTest::newRow("setting with a bad allow-list")
        << QString() << "tcp://0.0.0.0:4030?allow=10.0.0.1/8"
        << R"(Share: "tcp://0.0.0.0:4030?allow=10.0.0.1/8": allow-list entry "10.0.0.1/8": bits set past the /8: the network is 10.0.0.0/8.)";
    QTest::newRow("a wrong variable wins over a good setting")
        << "tcp://4030?allow=nobody"
        << "tcp://127.0.0.1:%PORT%"
        << R"(CAELIDOR_SHARE: "tcp://4030?allow=nobody": allow-list entry "nobody": not an IPv4 or IPv6 address (names are not taken))";
    QTest::newRow("a good variable wins over a wrong setting")
        << "tcp://127.0.0.1:%PORT%?allow=!local"
        << "tcp://x:0"
        << "";
    QTest::newRow("a port another program holds")
        << "tcp://127.0.0.1:%BUSY%"
        << ""
        << "share not started: cannot listen on tcp://127.0.0.1:%BUSY%: Address already in use.";
    QTest::newRow("a file at the link's place")
        << QString() << "pty:%DIR%/notes"
        << "share not started: cannot share on pty:%DIR%/notes: a regular file is there; it is "
           "left as it is.";
}

void ShareErrorsTest::wrongShareShownOncePerStart() {
    QFETCH(QString, variable);
    QFETCH(QString, setting);
    QFETCH(QString, box);
    QTemporaryDir program;
    QTemporaryDir other;
    BusyPort busy;
    QVERIFY(busy.port() != 0);
    const quint16 port = freeLoopbackPort();
    const auto fill = [&](QString text) {
        return text.replace(QLatin1String("%PORT%"), QString::number(port))
            .replace(QLatin1String("%BUSY%"), QString::number(busy.port()))
            .replace(QLatin1String("%DIR%"), other.path());
    };
    {
        QFile notes(other.filePath(QStringLiteral("notes")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("my notes\n");
    }
    if (!variable.isNull()) qputenv("CAELIDOR_SHARE", fill(variable).toLocal8Bit());
    if (!setting.isEmpty()) {
        QFile ini(program.filePath(QStringLiteral("caelidor.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[caelidor]\nCOM=3\nShare=" + fill(setting).toUtf8() + "\n");
    }
    const QStringList expected = box.isEmpty() ? QStringList() : QStringList{fill(box)};

    HandControlPty pty;
    QVERIFY(pty.ok());
    caelidor::setExePath(program.filePath(QStringLiteral("caelidor")));
    setComDevices({{3, pty.slavePath()}});
    caelidor::installProgramFonts();
    ErrorRecorder errors;
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    if (!expected.isEmpty()) QTRY_COMPARE(errors.messages, expected);

    // Connecting and disconnecting tells it no more; the window works on, shared or not.
    auto* button = control<QToolButton>(*window, "connectButton");
    for (int round = 0; round < 2; ++round) {
        window->findChild<QAction*>(QStringLiteral("COM3"))->trigger();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(window->mount()->connected());
        QCOMPARE(pty.read(2), QByteArray("VJ")); // without a site, the alignment asked too
        QCOMPARE(
            button->toolTip(),
            QStringLiteral("Connexion RS232 : COM3") +
                (expected.isEmpty() ? QStringLiteral(" – partagée avec 0 programme") : QString()));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!window->mount()->connected());
    }
    QCOMPARE(errors.messages, expected);
}

// The pty address was free at start; before the first connection another program (socat's
// link=, a second simulator) puts its own live link there. Connecting leaves that link
// alone and says why in the error box, once however often the user connects, and the
// window works on without that address.
void ShareErrorsTest::linkRefusedAtConnectShownOncePerStart() {
    QTemporaryDir program;
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("scope"));
    qputenv("CAELIDOR_SHARE", ("pty:" + link).toLocal8Bit());
    HandControlPty pty;
    FakePty otherProgram; // the pseudo-terminal another program links to
    QVERIFY(pty.ok() && otherProgram.ok());
    caelidor::setExePath(program.filePath(QStringLiteral("caelidor")));
    setComDevices({{3, pty.slavePath()}});
    caelidor::installProgramFonts();
    ErrorRecorder errors;
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    QCOMPARE(errors.messages, QStringList());

    QVERIFY(::symlink(otherProgram.slavePath().constData(), QFile::encodeName(link).constData()) ==
            0);
    const QString expected =
        QStringLiteral("cannot share on pty:%1: it is another program's link to "
                       "%2 (Caelidor marks its own with %3/LCK..scope); it is "
                       "left as it is.")
            .arg(link, QString::fromLocal8Bit(otherProgram.slavePath()), links.path());
    auto* button = control<QToolButton>(*window, "connectButton");
    window->findChild<QAction*>(QStringLiteral("COM3"))->trigger();
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(window->mount()->connected());
        QCOMPARE(pty.read(2), QByteArray("VJ")); // without a site, the alignment asked too
        QTRY_COMPARE(errors.messages, QStringList{expected});
        QCOMPARE(QFile::symLinkTarget(link), QString::fromLocal8Bit(otherProgram.slavePath()));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!window->mount()->connected());
    }
    QVERIFY(!QFile::exists(links.filePath(QStringLiteral("LCK..scope"))));
    QCOMPARE(errors.messages, QStringList{expected});
}

QTEST_MAIN(ShareErrorsTest)
#include "test_share_errors.moc"
