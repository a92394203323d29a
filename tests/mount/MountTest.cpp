// The mount alone, without a window: a pseudo-terminal plays the hand control, and the
// test reads every byte the mount writes and answers on the master side.
#include "mount/Mount.h"
#include "platform/SerialPort.h"
#include "tests/support/FakePty.h"

#include <QSignalSpy>
#include <QTest>

using namespace caelidor;

namespace {

const QByteArray kSlewUp60("\x50\x03\x11\x06\x00\x3C\x00\x00", 8);
const QByteArray kStopAltAz("\x54\x01", 2);

// A mount on COM3, the pty behind it.
struct Connected {
    FakePty pty;
    Mount mount;
    Connected() {
        qputenv("CAELIDOR_COM3", pty.slavePath());
        mount.selectPort(3);
        mount.pausePoll(true);
        mount.setStopMode(1);
    }
    // Connects and takes the version request every connection begins with.
    bool connect() {
        mount.connectPort();
        return mount.connected() && pty.read(1) == "V";
    }
};

} // namespace

class MountTest : public QObject {
    Q_OBJECT
private slots:
    void pollAndPositions();
    void everySlewIsFollowedByAStop();
    void oldHandControlIsNotAskedToMove();
};

// Each poll asks in the frame the window shows; a burst of replies is reported once,
// with its last position.
void MountTest::pollAndPositions() {
    Connected c;
    QVERIFY(c.pty.ok());
    QSignalSpy asked(&c.mount, &Mount::positionRequested);
    QSignalSpy positions(&c.mount, &Mount::positionChanged);
    c.mount.poll(); // not connected: asks nothing, the lamp still turns
    QCOMPARE(asked.count(), 1);
    QVERIFY(c.connect());
    c.mount.poll();
    c.mount.setPositionKind(PositionKind::Equatorial);
    c.mount.poll();
    QCOMPARE(c.pty.read(2), QByteArray("ZE"));
    QVERIFY(c.pty.write("1234,5678#00ff,FF00#"));
    QTRY_COMPARE(positions.count(), 1);
    QCOMPARE(positions[0][0].value<TelescopeAngle>(), TelescopeAngle(0x00FF));
    QCOMPARE(positions[0][1].value<TelescopeAngle>(), TelescopeAngle(0xFF00));
}

// A slew marks the mount as moving and arms the stop; the stop clears it. The port
// closing with a slew running stops first; a hang-up owes the stop to the next connection.
void MountTest::everySlewIsFollowedByAStop() {
    Connected c;
    QVERIFY(c.connect());
    c.mount.slew(Axis::Altitude, Direction::Up, 60);
    QVERIFY(c.mount.slewMayRun());
    c.mount.setTrackingMode(1);
    QVERIFY(!c.mount.slewMayRun());
    QCOMPARE(c.pty.read(10).toHex(' '), (kSlewUp60 + kStopAltAz).toHex(' '));

    c.mount.slew(Axis::Altitude, Direction::Up, 60);
    c.mount.stopBeforeClose();
    c.mount.closePort();
    QCOMPARE(c.pty.read(10).toHex(' '), (kSlewUp60 + kStopAltAz).toHex(' '));
    QVERIFY(!c.mount.stopOwed());

    QVERIFY(c.connect());
    c.mount.slew(Axis::Altitude, Direction::Up, 60);
    QCOMPARE(c.pty.read(8).toHex(' '), kSlewUp60.toHex(' '));
    QSignalSpy lost(&c.mount, &Mount::lineLost);
    c.pty.hangUp();
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!c.mount.connected() && !c.mount.slewMayRun() && c.mount.stopOwed());
}

// A hand control of 1.2 ignores slews and tracking modes: none goes out.
void MountTest::oldHandControlIsNotAskedToMove() {
    Connected c;
    QSignalSpy version(&c.mount, &Mount::versionChanged);
    QVERIFY(c.connect());
    QVERIFY(c.pty.write(QByteArray("\x01\x02#", 3)));
    QTRY_COMPARE(version.count(), 1);
    QVERIFY(c.mount.lacksMotion());
    c.mount.slew(Axis::Azimuth, Direction::Down, 60);
    c.mount.setTrackingMode(2);
    c.mount.goTo(GotoKind::Horizontal, 0, 0);
    QVERIFY(!c.mount.slewMayRun());
    QCOMPARE(c.pty.read(10, 500), QByteArray("B0000,0000"));
}

QTEST_GUILESS_MAIN(MountTest)
#include "MountTest.moc"
