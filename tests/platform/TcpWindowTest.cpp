// The real window against the real simulator serving the hand control on TCP, as a
// network bridge does.
#include "tests/support/FormHarness.h"
#include "tests/support/Helpers.h"
#include "tests/support/SimulatorProcess.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>
#include <string>

using namespace caelidor;

namespace {

// Signed distance between two counts, the short way round.
int countDiff(int a, int b) {
    return std::int16_t(std::uint16_t(a - b));
}

// caelidor-sim --tcp: its first line is the address it listens on.
class TcpSimulator {
public:
    TcpSimulator(const std::string& listen, std::vector<std::string> args) {
        args.insert(args.begin(), {"--tcp", listen});
        process_ = std::make_unique<SimulatorProcess>(std::move(args));
        if (process_->started()) address_ = QByteArray::fromStdString(process_->firstLine());
    }
    bool running() const { return address_.startsWith("tcp://"); }
    const QByteArray& address() const { return address_; }
    std::string port() const { return address_.mid(address_.lastIndexOf(':') + 1).toStdString(); }
    // Gone without a word, as a bridge that loses power.
    void kill() {
        process_->signal(SIGKILL);
        process_->waitExit();
    }

private:
    std::unique_ptr<SimulatorProcess> process_;
    QByteArray address_;
};

} // namespace

class TcpWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TcpSimulator> sim_;
    std::unique_ptr<FormHarness> h_;

    // The window with COM1 on the given address, connect pressed.
    bool connectTo(const QByteArray& address) {
        h_ = std::make_unique<FormHarness>(3);
        setComDevices({{1, address}});
        h_->form->ComPort1->SetPort(1);
        QTest::mouseClick(h_->form->Activer, Qt::LeftButton);
        return h_->form->ComPort1->Connected();
    }

    // Fresh positions: two poll ticks, then the answer to the last.
    void waitForNewReplies() {
        QSignalSpy ticks(h_->form->Timer1, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, 3000);
        QSignalSpy replies(h_->form->ComPort1, &TComPort::RxChar);
        QVERIFY(replies.wait(2000));
        // A whole reply is ten bytes: wait until the reply counter is back at 0.
        QTRY_VERIFY_WITH_TIMEOUT(h_->form->FRxBuffer.count() == 0, 2000);
    }

private slots:
    void init() {
        if (SimulatorProcess::executable().empty()) QSKIP("CAELIDOR_SIM names no simulator");
    }
    void cleanup() {
        h_.reset();
        sim_.reset();
    }

    void readoutGotoAndHeldArrowOverTcp() {
        sim_ = std::make_unique<TcpSimulator>(
            "0", std::vector<std::string>{"--azm", "100.5", "--alt", "-12.25", "--track", "0",
                                          "--goto-speed", "30"});
        QVERIFY(sim_->running());
        QVERIFY(connectTo(sim_->address()));
        TForm1& f = *h_->form;
        f.RateMode10->trigger(); // no tracking: the axes hold still between moves
        // 100.5° is 18295.5 counts, 347.75° (-12.25°) 63306.0.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(countDiff(f.FAxis1, 18295)) <= 1 &&
                                     std::abs(countDiff(f.FAxis2, 63306)) <= 1,
                                 5000);

        // GOTO 120°30'00", +35°15'00": 21936.4 and 6417.1 counts.
        const QList<QLineEdit*> fields{f.Edit6, f.Edit7,  f.Edit8, f.Edit5,
                                       f.Edit9, f.Edit10, f.Edit11};
        const QStringList values{"120", "30", "00", "+", "35", "15", "00"};
        for (int i = 0; i < fields.size(); ++i)
            fields[i]->setText(values[i]);
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(countDiff(f.FAxis1, 21936)) <= 2 &&
                                     std::abs(countDiff(f.FAxis2, 6417)) <= 2,
                                 15000);

        // Right held for a second at the seventh rate (21600 quarter arc-seconds a
        // second, 273 counts a second). The hold's length is the fact measured here.
        QTest::keyClick(f.windowHandle(), Qt::Key_F7);
        waitForNewReplies();
        const int before = f.FAxis1;
        QElapsedTimer held;
        QTest::keyPress(f.windowHandle(), Qt::Key_Right);
        held.start();
        QTest::qWait(1000);
        QTest::keyRelease(f.windowHandle(), Qt::Key_Right);
        const double expected = 273.07 * held.elapsed() / 1000.0;
        waitForNewReplies();
        const int moved = countDiff(f.FAxis1, before);
        QVERIFY2(
            std::abs(moved - expected) < 0.2 * expected,
            qPrintable(
                QStringLiteral("moved %1 counts, expected about %2").arg(moved).arg(expected)));
        QCOMPARE(h_->errors.messages, QStringList());
    }

    void bridgeGoneGivesOneErrorThenReconnect() {
        sim_ = std::make_unique<TcpSimulator>(
            "0", std::vector<std::string>{"--azm", "10", "--alt", "10", "--track", "0"});
        QVERIFY(sim_->running());
        const std::string port = sim_->port();
        QVERIFY(connectTo(sim_->address()));
        TForm1& f = *h_->form;
        QTRY_VERIFY_WITH_TIMEOUT(f.FAxis1 != 0, 5000);

        sim_->kill();
        QTRY_COMPARE_WITH_TIMEOUT(h_->errors.messages, QStringList{"Operation aborted: 104."},
                                  5000);
        QVERIFY(!f.ComPort1->Connected());
        QVERIFY(!f.Activer->isChecked());
        // The poll goes on with the port closed: nothing more to report, nothing to spin on.
        QSignalSpy ticks(f.Timer1, &QTimer::timeout);
        const double cpu0 = cpuSeconds();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 3000);
        QVERIFY2(cpuSeconds() - cpu0 < 0.3, "busy after the bridge went");
        QCOMPARE(h_->errors.messages.size(), 1);

        // The bridge is back on the same port: pressing the button connects again.
        // 300° is 54613.3 counts.
        sim_ = std::make_unique<TcpSimulator>(
            port, std::vector<std::string>{"--azm", "300", "--alt", "60", "--track", "0"});
        QVERIFY(sim_->running());
        QTest::mouseClick(f.Activer, Qt::LeftButton);
        QVERIFY(f.ComPort1->Connected());
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(countDiff(f.FAxis1, 54613)) <= 1, 5000);
        QCOMPARE(h_->errors.messages.size(), 1);
    }

    void refusedPortGivesTheRefusedMessage() {
        // A port the simulator listened on and gave back: nobody listens there now.
        QByteArray address;
        {
            TcpSimulator gone("0", {});
            QVERIFY(gone.running());
            address = gone.address();
        }
        QVERIFY(!connectTo(address));
        QCOMPARE(h_->errors.messages, QStringList{"Unable to open com port: 111."});
        // Refused: the button stays down until pressed again.
        QVERIFY(h_->form->Activer->isChecked());
        QTest::mouseClick(h_->form->Activer, Qt::LeftButton);
        QVERIFY(!h_->form->Activer->isChecked());
        QCOMPARE(h_->errors.messages.size(), 1);
    }
};

QTEST_MAIN(TcpWindowTest)
#include "TcpWindowTest.moc"
