// The Sun guard for the programs sharing the hand control, through the real window's share:
// a GOTO next to the Sun is answered "#" and never reaches the line, one far from it
// does; a slew heading into the cone is stopped at its edge by the program's own stop.
// The Sun's place at noon in Paris is python3-ephem's (see test_sun_guard.cpp). While a
// satellite's pass is tracked every program's move is declined, its watchers served.
#include "tests/support/FormHarness.h"

#include "app/SatellitesWindow.h"
#include "app/SkySide.h"

#include <QLineEdit>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

const QByteArray Paris("[caelidor]\r\nLatitude=48.85\r\nLongitude=2.35\r\nElevation=35\r\n");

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
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    bool send(const QByteArray& bytes) const {
        return ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    QByteArray receive(int count) {
        static_cast<void>(QTest::qWaitFor(
            [&] {
                char chunk[256];
                ssize_t n;
                while ((n = ::recv(fd_, chunk, sizeof chunk, 0)) > 0)
                    got_.append(chunk, n);
                return got_.size() >= count;
            },
            5000));
        return std::exchange(got_, {});
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    QByteArray got_;
};

// The hand control's side: every frame but the polls, each poll answered with the place
// given, until the frame wanted has come (or the deadline).
QByteArray lineUntil(HandControlPty& pty, const QByteArray& place, const QByteArray& wanted,
                     int timeoutMs) {
    QByteArray frames, pending;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            pending += pty.take();
            while (!pending.isEmpty()) {
                const char c = pending[0];
                const qsizetype length = c == 'B' || c == 'R'   ? 10
                                         : c == 'P'             ? 8
                                         : c == 'T' || c == 'K' ? 2
                                                                : 1;
                if (pending.size() < length) break;
                const QByteArray frame = pending.left(length);
                pending.remove(0, length);
                if (c == 'Z') {
                    pty.write(place + '#');
                    continue;
                }
                // The precise place: each count's 16 bits followed by zeros.
                if (c == 'z') {
                    pty.write(place.left(4) + "0000," + place.mid(5, 4) + "0000#");
                    continue;
                }
                if (c == 'K') pty.write(frame.mid(1) + '#');
                if (c == 'V') pty.write(QByteArray("\x04\x15#", 3));
                if (c == 'J') pty.write(QByteArray("\x01#", 2));
                if (c == 'B' || c == 'R' || c == 'P' || c == 'T') pty.write("#");
                if (c != 'V' && c != 'J' && c != 'K') frames += frame;
            }
            return !wanted.isEmpty() && frames.contains(wanted);
        },
        timeoutMs));
    return frames;
}

} // namespace

class SunShareTest : public QObject {
    Q_OBJECT
private slots:
    void init() { qputenv("CAELIDOR_UTC", "2027-06-21T12:00:00"); }
    void cleanup() {
        qunsetenv("CAELIDOR_UTC");
        qunsetenv("CAELIDOR_SHARE");
    }
    void programsGotoNextToTheSunDeclined();
    void programsSlewStoppedAtTheEdge();
    void programsMovesDeclinedWhileTracking();
};

void SunShareTest::programsGotoNextToTheSunDeclined() {
    const quint16 port = freeLoopbackPort();
    qputenv("CAELIDOR_SHARE", QByteArray("tcp://127.0.0.1:") + QByteArray::number(port));
    FormHarness h(3, Paris);
    QVERIFY(h.connectPort());
    lineUntil(h.pty, "82E5,1C20", "", 300);
    Client kstars(port);
    QVERIFY(kstars.connected());
    QTRY_COMPARE(h.form->mount()->clients(), 1);
    // 10 degrees south of the Sun (5h59m37s, +13.4): answered, never on the line.
    QVERIFY(kstars.send("R3FEF,098D"));
    QCOMPARE(kstars.receive(1), QByteArray("#"));
    // 40 degrees from it: on the line, its answer the hand control's.
    QVERIFY(kstars.send("R3FEF,F5C3"));
    const QByteArray line = lineUntil(h.pty, "82E5,1C20", "R3FEF,F5C3", 8000);
    QVERIFY2(!line.contains("R3FEF,098D"), line.constData());
    QVERIFY2(line.contains("R3FEF,F5C3"), line.constData());
    QCOMPARE(kstars.receive(1), QByteArray("#"));
}

// 25 degrees below the Sun, the program's altitude slew up at 4 degrees a second (fixed
// rate 9): our stop at the 20-degree edge, 1.25 s on, with nothing polled meanwhile.
void SunShareTest::programsSlewStoppedAtTheEdge() {
    const quint16 port = freeLoopbackPort();
    qputenv("CAELIDOR_SHARE", QByteArray("tcp://127.0.0.1:") + QByteArray::number(port));
    FormHarness h(3, Paris);
    QVERIFY(h.connectPort());
    QVERIFY(QTest::qWaitFor(
        [&] {
            lineUntil(h.pty, "82E5,1C20", "", 50);
            return h.form->position()->axis1() == 0x82E5;
        },
        5000));
    Client skysafari(port);
    QVERIFY(skysafari.connected());
    QTRY_COMPARE(h.form->mount()->clients(), 1);
    h.form->mount()->pausePoll(true);
    QElapsedTimer since;
    since.start();
    QVERIFY(skysafari.send(bytes({0x50, 0x02, 0x11, 0x24, 0x09, 0, 0, 0})));
    const QByteArray line = lineUntil(h.pty, "82E5,1C20", bytes({0x54, 0x01}), 5000);
    const qint64 elapsed = since.elapsed();
    QVERIFY2(line.contains(bytes({0x50, 0x02, 0x11, 0x24, 0x09, 0, 0, 0})),
             line.toHex(' ').constData());
    QVERIFY2(line.endsWith(bytes({0x54, 0x01})), line.toHex(' ').constData());
    // 5 degrees at 4 a second; the client's frame waits behind the line's own turns.
    QVERIFY2(elapsed >= 1200 && elapsed <= 2200, qPrintable(QString::number(elapsed)));
}

// 2027-01-05 12:37:00, the ISS at 46 degrees over Paris (skyfield; see
// test_satellites.cpp), its pass tracked at once. A program's GOTO far from the Sun, its
// azimuth slew, its stop, its tracking mode and its cancel are each answered "#" and none
// reaches the line; its poll does, and gets the hand control's answer.
void SunShareTest::programsMovesDeclinedWhileTracking() {
    qputenv("CAELIDOR_UTC", "2027-01-05T12:37:00");
    const quint16 port = freeLoopbackPort();
    qputenv("CAELIDOR_SHARE", QByteArray("tcp://127.0.0.1:") + QByteArray::number(port));
    FormHarness h(3, Paris);
    {
        QFile f(h.programFolder.filePath(QStringLiteral("satellites.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ISS (ZARYA)\n"
                "1 25544U 98067A   27004.50000000  .00016717  00000-0  30571-3 0  9999\n"
                "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.50377579 38009\n");
    }
    const QByteArray place = "4000,2000"; // azimuth 90, altitude 45
    QVERIFY(h.connectPort());
    lineUntil(h.pty, place, "", 300);
    Client stellarium(port);
    QVERIFY(stellarium.connected());
    QTRY_COMPARE(h.form->mount()->clients(), 1);
    QTest::keyClick(h.form->windowHandle(), Qt::Key_T, Qt::ControlModifier);
    caelidor::SatellitesWindow* w = h.form->sky()->satellites();
    QVERIFY(w);
    auto* filter = w->findChild<QLineEdit*>(QStringLiteral("satelliteFilter"));
    QVERIFY(filter);
    QTest::keyClicks(filter, QStringLiteral("iss"));
    QTest::keyClick(filter, Qt::Key_Return);
    QCOMPARE(h.errors.messages, QStringList());
    QVERIFY(h.form->mount()->tracking());
    QByteArray line;
    QVERIFY(QTest::qWaitFor(
        [&] {
            line += lineUntil(h.pty, place, "", 50);
            return h.form->mount()->trackingState().polls >= 1;
        },
        5000));

    const QByteArray goTo = "B2000,1000"; // azimuth 45, altitude 22.5: far from the Sun
    const QByteArray slew = bytes({0x50, 0x02, 0x10, 0x24, 0x09, 0, 0, 0});
    QByteArray answer;
    const auto answered = [&](qsizetype count) {
        return QTest::qWaitFor(
            [&] {
                line += lineUntil(h.pty, place, "", 50);
                answer += stellarium.receive(0);
                return answer.size() >= count;
            },
            5000);
    };
    // Its stop, its tracking mode and its cancel would halt the tracker's axes: declined too.
    const QByteArray stop = bytes({0x50, 0x02, 0x10, 0x24, 0x00, 0, 0, 0});
    const QByteArray trackingMode = bytes({0x54, 0x02});
    QVERIFY(stellarium.send(goTo + slew + stop + trackingMode + "M"));
    QVERIFY(answered(5));
    QCOMPARE(std::exchange(answer, {}), QByteArray("#####"));
    QVERIFY(stellarium.send("Z"));
    QVERIFY(answered(10));
    QCOMPARE(answer, place + '#');
    line += lineUntil(h.pty, place, "", 500);
    QVERIFY(h.form->mount()->tracking());
    QVERIFY2(!line.contains(goTo), line.toHex(' ').constData());
    QVERIFY2(!line.contains(slew.left(5)), line.toHex(' ').constData());
    QVERIFY2(!line.contains(stop), line.toHex(' ').constData());
    QVERIFY2(!line.contains(trackingMode), line.toHex(' ').constData());
    QVERIFY2(!line.contains('M'), line.toHex(' ').constData());
    // The tracker's own rates went on.
    QVERIFY2(line.contains(bytes({0x50, 0x03, 0x10})), line.toHex(' ').constData());
}

QTEST_MAIN(SunShareTest)
#include "test_sun_share.moc"
