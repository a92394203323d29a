// The hand control shared with other programs, through the real window: a TCP client
// of the share talks to the pseudo-terminal that plays the hand control, the window's
// hint counts it, its slew is stopped when it leaves, and it is let go when the port
// closes. The order of the line itself is tested byte by byte in the queue's tables.
#include "link/LineQueue.h"
#include "tests/support/FormHarness.h"

#include <QProcess>
#include <QToolButton>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// A planetarium program's end of the share: a plain TCP connection.
class Client {
public:
    explicit Client(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~Client() { close(); }
    bool connected() const { return connected_; }
    void send(const QByteArray& bytes) const {
        QVERIFY(::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size());
    }
    // Runs the event loop until count bytes have come; fewer at the deadline.
    QByteArray receive(int count) {
        // A time-out is no failure here: the caller's comparison shows what is missing.
        static_cast<void>(QTest::qWaitFor([&] { return take() || got_.size() >= count; }, 5000));
        return std::exchange(got_, {});
    }
    // The share closed the connection (everything sent before it has been read).
    bool closedByPeer() {
        return QTest::qWaitFor([&] { return take(); }, 5000);
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    // Reads what waits; true once the peer has closed.
    bool take() {
        char chunk[256];
        for (;;) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                got_.append(chunk, n);
                continue;
            }
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }
    int fd_ = -1;
    bool connected_ = false;
    QByteArray got_;
};

// What the hand control got, polls left out, once count bytes of it have come. This hand
// control answers no poll: a client's frame may wait behind two requests, each held until
// its answer is given up.
QByteArray lineAfterPolls(HandControlPty& pty, int count) {
    QByteArray all;
    // A time-out is no failure here: the caller's comparison shows what is missing.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            all += pty.take();
            return withoutRequests(all).size() >= count;
        },
        2 * caelidor::LineQueue::kReplyTimeout + 2000));
    return withoutRequests(all);
}

// A frame's length on these tests' lines.
qsizetype frameLength(char command) {
    switch (command) {
    case 'B':
    case 'R':
        return 10;
    case 'P':
        return 8;
    case 'T':
    case 'K':
        return 2;
    default:
        return 1;
    }
}

// The frames the hand control got, polls left out, until one that is neither a poll nor an
// echo has come (with until false: what has come by now). After an answer is given up the
// shared line is put back in step by an echo (`K` and a byte) before anything else goes:
// this hand control, which answers no poll, answers each echo as a real one does (that
// byte, then "#"). Echoes stay in their place among the frames.
QByteArrayList framesAnsweringEchoes(HandControlPty& pty, bool until = true) {
    QByteArrayList frames;
    QByteArray pending;
    const auto heard = [&] {
        pending += pty.take();
        qsizetype at = 0;
        for (qsizetype length; at < pending.size() &&
                               at + (length = frameLength(pending[at])) <= pending.size();
             at += length) {
            const QByteArray frame = pending.mid(at, length);
            if (frame == "Z" || frame == "E" || frame == "V" || frame == "J") continue;
            frames += frame;
            if (frame[0] != 'K' || !pty.write(frame.sliced(1) + '#')) return true;
        }
        pending.remove(0, at);
        return false;
    };
    if (!until)
        heard();
    else
        // A time-out is no failure here: the caller's comparison shows what is missing.
        // Behind a poll given up, its echo, and one more poll held meanwhile.
        static_cast<void>(
            QTest::qWaitFor(heard, 3 * caelidor::LineQueue::kReplyTimeout + 2000));
    return frames;
}

// The line, for a failure's message: each frame in hex, "|" between them.
QByteArray shown(const QByteArrayList& frames) {
    QByteArrayList hex;
    for (const QByteArray& frame : frames)
        hex += frame.toHex(' ');
    return hex.join('|');
}

// At least `least` echoes, each with a byte no echo on this connection had (*used: those
// bytes so far), then the frame and nothing else.
bool echoesThen(const QByteArrayList& frames, const QByteArray& frame, int least,
                QByteArray* used) {
    if (frames.isEmpty() || frames.last() != frame || frames.size() - 1 < least) return false;
    for (qsizetype i = 0; i + 1 < frames.size(); ++i) {
        if (frames[i].size() != 2 || frames[i][0] != 'K' || used->contains(frames[i][1]))
            return false;
        used->append(frames[i][1]);
    }
    return true;
}

// The hand control gets `least` echoes or more (it answers them), then the frame.
#define EXPECT_ECHOES_THEN(pty, frame, least, used)                                       \
    do {                                                                                   \
        const QByteArrayList heard_ = framesAnsweringEchoes(pty);                          \
        QVERIFY2(echoesThen(heard_, frame, least, used),                                   \
                 qPrintable("the line, polls left out: " + shown(heard_)));                \
    } while (false)

} // namespace

class ShareTest : public QObject {
    Q_OBJECT
private slots:
    void init() { qunsetenv("CAELIDOR_SHARE"); }
    void cleanup() { qunsetenv("CAELIDOR_SHARE"); }
    void clientThroughTheWindow();
    void stopOvertakesAClientsUnansweredFrame();
    void clientsTrackingModeIsTheWindows();
    void handControlVersion_data();
    void handControlVersion();
    void malformedShareStillRuns();
};

void ShareTest::clientThroughTheWindow() {
    const quint16 port = freeLoopbackPort();
    qputenv("CAELIDOR_SHARE", QByteArray("tcp://127.0.0.1:") + QByteArray::number(port));
    FormHarness h;
    QVERIFY(h.pty.ok());

    // Not connected yet: a client is let in and closed at once.
    {
        Client early(port);
        QVERIFY(early.connected());
        QVERIFY(early.closedByPeer());
    }

    QVERIFY(h.connectPort());
    QCOMPARE(control<QToolButton>(*h.form, "connectButton")->toolTip(),
             QStringLiteral("Connexion RS232 : COM3 – partagée avec 0 programme"));
    Client kstars(port);
    QVERIFY(kstars.connected());
    QTRY_COMPARE(control<QToolButton>(*h.form, "connectButton")->toolTip(),
                 QStringLiteral("Connexion RS232 : COM3 – partagée avec 1 programme"));

    // Its frame reaches the hand control whole, once the line is back in step after
    // Caelidor's unanswered poll is given up: the echo goes first. The answer (a "#"
    // inside a binary answer included) goes back to it alone, and the readout does not
    // move.
    QByteArray echoBytes; // those of this connection's echoes
    kstars.send(QByteArray("w", 1));
    EXPECT_ECHOES_THEN(h.pty, QByteArray("w"), 1, &echoBytes);
    const QByteArray location("\x30\x23\x00\x00\x02\x15\x00\x00#", 9);
    QVERIFY(h.pty.write(location));
    QCOMPARE(kstars.receive(9), location);
    QCOMPARE(h.form->position()->axis1(), 0);

    // It slews and goes away without stopping: the stop it would have sent goes out for
    // it, the same kind of slew at rate zero, and its tracking mode is left alone.
    const QByteArray slew("\x50\x03\x11\x06\x00\x3C\x00\x00", 8);
    const QByteArray itsStop("\x50\x03\x11\x06\x00\x00\x00\x00", 8);
    // (Behind a poll the slew waits for its give-up and an echo.)
    kstars.send(slew);
    EXPECT_ECHOES_THEN(h.pty, slew, 0, &echoBytes);
    QVERIFY(h.pty.write("#"));
    QCOMPARE(kstars.receive(1), QByteArray("#"));
    kstars.close();
    QCOMPARE(lineAfterPolls(h.pty, 8), itsStop);
    QTRY_COMPARE(control<QToolButton>(*h.form, "connectButton")->toolTip(),
                 QStringLiteral("Connexion RS232 : COM3 – partagée avec 0 programme"));

    // A program speaking another protocol is let go at its first byte: nothing of it
    // reaches the hand control (the queue's echo may, while it is attached), and no box
    // opens.
    {
        Client lx200(port);
        QTRY_COMPARE(control<QToolButton>(*h.form, "connectButton")->toolTip(),
                     QStringLiteral("Connexion RS232 : COM3 – partagée avec 1 programme"));
        lx200.send(":Sr 10:00:00#");
        QVERIFY(lx200.closedByPeer());
        QTRY_COMPARE(control<QToolButton>(*h.form, "connectButton")->toolTip(),
                     QStringLiteral("Connexion RS232 : COM3 – partagée avec 0 programme"));
        QByteArrayList heard = framesAnsweringEchoes(h.pty, false);
        heard.removeIf([](const QByteArray& frame) { return frame.startsWith('K'); });
        QCOMPARE(shown(heard), QByteArray());
        QVERIFY(h.errors.messages.isEmpty());
    }

    // Disconnecting lets every client go, so its driver sees the loss; a slew it started
    // is stopped first, even with its frame still waiting for an answer.
    Client stellarium(port);
    QTRY_COMPARE(control<QToolButton>(*h.form, "connectButton")->toolTip(),
                 QStringLiteral("Connexion RS232 : COM3 – partagée avec 1 programme"));
    stellarium.send(slew);
    EXPECT_ECHOES_THEN(h.pty, slew, 0, &echoBytes);
    QTest::mouseClick(control<QToolButton>(*h.form, "connectButton"), Qt::LeftButton);
    QVERIFY(!h.form->mount()->connected());
    QCOMPARE(lineAfterPolls(h.pty, 8), itsStop);
    QVERIFY(stellarium.closedByPeer());
    QCOMPARE(control<QToolButton>(*h.form, "connectButton")->toolTip(),
             QStringLiteral("Connexion RS232 : COM3"));
    QVERIFY(h.errors.messages.isEmpty());
}

// The user's stop never waits behind another program: a client's frame the hand control
// never answers is on the line, yet the release puts the stop out at once, and a dying
// process would have sent it until then.
void ShareTest::stopOvertakesAClientsUnansweredFrame() {
    const quint16 port = freeLoopbackPort();
    qputenv("CAELIDOR_SHARE", QByteArray("tcp://127.0.0.1:") + QByteArray::number(port));
    FormHarness h;
    QVERIFY(h.connectPort());
    Client planetarium(port);
    MainWindow& f = *h.form;
    QTRY_COMPARE(control<QToolButton>(f, "connectButton")->toolTip(),
                 QStringLiteral("Connexion RS232 : COM3 – partagée avec 1 programme"));

    const QByteArray slewUp("\x50\x03\x11\x06\x0F\x00\x00\x00", 8);
    key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Up);
    QCOMPARE(lineAfterPolls(h.pty, 8), slewUp);
    QVERIFY(h.pty.write("#"));
    // Caelidor's polls go unanswered: the "e" goes once one is given up and the echo that
    // follows is answered.
    QByteArray echoBytes;
    planetarium.send("e");
    EXPECT_ECHOES_THEN(h.pty, QByteArray("e"), 1, &echoBytes);

    // Its answer is owed and never comes. The release writes the stop before it returns.
    QElapsedTimer clock;
    clock.start();
    key(f.windowHandle(), QEvent::KeyRelease, Qt::Key_Up);
    const QByteArray stop = h.pty.read(2, 1000);
    const qint64 releaseToStopMs = clock.elapsed();
    QCOMPARE(stop.toHex(' '), QByteArray("54 01"));
    qInfo("release to stop with a client's answer owed: %lld ms", releaseToStopMs);
    QVERIFY2(releaseToStopMs < 50, qPrintable(QString::number(releaseToStopMs)));
    QVERIFY(!f.mount()->slewMayRun());
}

// A program sets "AQ North" (`T 2`): once it has gone to the hand control the menu shows
// it, and the window's stop returns to it instead of undoing it with `T 1`. This hand
// control answers every frame at once.
void ShareTest::clientsTrackingModeIsTheWindows() {
    const quint16 port = freeLoopbackPort();
    qputenv("CAELIDOR_SHARE", QByteArray("tcp://127.0.0.1:") + QByteArray::number(port));
    FormHarness h;
    MainWindow& f = *h.form;
    QVERIFY(h.connectPort());
    QVERIFY(h.pty.write(QByteArray("\x04\x15#", 3)));
    QByteArrayList heard; // the frames the hand control got, polls left out
    QByteArray pending;
    QTimer handControl;
    connect(&handControl, &QTimer::timeout, this, [&] {
        pending += h.pty.take();
        qsizetype at = 0;
        for (qsizetype length;
             at < pending.size() && at + (length = frameLength(pending[at])) <= pending.size();
             at += length) {
            const QByteArray frame = pending.mid(at, length);
            const bool poll = frame == "Z" || frame == "E";
            // Without a site the alignment is asked at connecting: an aligned one's answer.
            const bool alignment = frame == "J";
            if (!poll && !alignment) heard += frame;
            QVERIFY(h.pty.write(poll              ? QByteArray("1234,5678#")
                                : alignment       ? QByteArray("\x01#", 2)
                                : frame[0] == 'K' ? frame.sliced(1) + '#'
                                                  : QByteArray("#")));
        }
        pending.remove(0, at);
    });
    handControl.start(5);
    Client planetarium(port);
    QTRY_COMPARE(f.mount()->clients(), 1);
    QVERIFY(action(f, "trackAltAz")->isChecked());

    planetarium.send(QByteArray("T\x02", 2));
    QCOMPARE(planetarium.receive(1), QByteArray("#"));
    QCOMPARE(shown(heard), QByteArray("54 02"));
    QTRY_VERIFY(action(f, "trackNorth")->isChecked());
    QVERIFY(!action(f, "trackAltAz")->isChecked());
    QCOMPARE(f.motion()->trackingMode(), 2);

    const QByteArray slewUp("\x50\x03\x11\x06\x0F\x00\x00\x00", 8);
    key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Up);
    key(f.windowHandle(), QEvent::KeyRelease, Qt::Key_Up);
    QTRY_COMPARE(heard.size(), 3);
    QCOMPARE(shown(heard), shown({QByteArray("T\x02", 2), slewUp, QByteArray("T\x02", 2)}));
    QVERIFY(h.errors.messages.isEmpty());
}

void ShareTest::handControlVersion_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<bool>("moves");
    QTest::newRow("4.21") << QByteArray("\x04\x15#", 3)
                          << QStringLiteral("Connexion RS232 : COM3 – raquette 4.21")
                          << QStringList() << true;
    QTest::newRow("1.6") << QByteArray("\x01\x06#", 3)
                         << QStringLiteral("Connexion RS232 : COM3 – raquette 1.6") << QStringList()
                         << true;
    QTest::newRow("1.2") << QByteArray("\x01\x02#", 3)
                         << QStringLiteral("Connexion RS232 : COM3 – raquette 1.2")
                         << QStringList{QStringLiteral(
                                "La raquette est en version 1.2 : les déplacements manuels et "
                                "les modes de suivi demandent la version 1.6 ou plus.")}
                         << false;
    QTest::newRow("no answer") << QByteArray() << QStringLiteral("Connexion RS232 : COM3")
                               << QStringList() << true;
}

// The version is asked once at connecting and shown in the connect button's hint. A hand
// control older than 1.6 ignores slews and tracking modes: none is sent, and the user is
// told so once per connection.
void ShareTest::handControlVersion() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, hint);
    QFETCH(QStringList, told);
    QFETCH(bool, moves);
    FormHarness h;
    MainWindow& f = *h.form;
    QVERIFY(h.connectPort());
    if (!answer.isEmpty()) {
        QVERIFY(h.pty.write(answer));
        QTRY_COMPARE(control<QToolButton>(f, "connectButton")->toolTip(), hint);
    } else {
        // Given up after a second (three polls come in a second and a half): the version
        // stays unknown and nothing is held back.
        QByteArray polls;
        QTRY_VERIFY_WITH_TIMEOUT((polls += h.pty.take()).count('Z') >= 3, 5000);
        QCOMPARE(control<QToolButton>(f, "connectButton")->toolTip(), hint);
    }
    QCOMPARE(h.errors.messages, told);

    key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Up);
    key(f.windowHandle(), QEvent::KeyRelease, Qt::Key_Up);
    action(f, "trackNorth")->trigger();
    const QByteArray sent = withoutRequests(h.writtenSoFar());
    QCOMPARE(sent.toHex(' '),
             moves ? QByteArray("50 03 11 06 0f 00 00 00 54 01 54 02") : QByteArray());
    QCOMPARE(h.errors.messages, told);

    // Told again on the next connection, once.
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QVERIFY(h.connectPort());
    if (!answer.isEmpty()) QVERIFY(h.pty.write(answer));
    QTRY_COMPARE(control<QToolButton>(f, "connectButton")->toolTip(), hint);
    QCOMPARE(h.errors.messages, told + told);
}

// A share that cannot be read is said once on standard error; the program runs on, and
// ends as closing its window does when told to terminate.
void ShareTest::malformedShareStillRuns() {
    QTemporaryDir folder;
    QVERIFY(QFile::copy(QStringLiteral(CAELIDOR_EXECUTABLE), folder.filePath("caelidor")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CAELIDOR_SHARE"), QStringLiteral("tcp://127.0.0.1:99999"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(folder.filePath("caelidor"), {});
    QVERIFY(program.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains('\n'), 10000);
    // The first line; the error box it opens besides may make Qt's offscreen plugin talk.
    const QByteArray line("caelidor: CAELIDOR_SHARE: \"tcp://127.0.0.1:99999\": port must be "
                          "1-65535\n");
    QCOMPARE(err.left(err.indexOf('\n') + 1), line);
    QCOMPARE(program.state(), QProcess::Running);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE((err + program.readAllStandardError()).count(line), 1);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(QFile::exists(folder.filePath("caelidor.ini")));
}

QTEST_MAIN(ShareTest)
#include "test_share.moc"
