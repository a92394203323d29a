// The real window against the real simulator serving the hand control on TCP, as a
// network bridge does.
#include "tests/support/FormHarness.h"
#include "tests/support/Helpers.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/support/XServer.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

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

// What a window manager sends when the user clicks a window's close button.
void askToCloseAsTheWindowManagerDoes(WId window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // A round trip: the server has passed the message on before we go.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// A loopback listener whose queue is full: a connect to it stays in progress until the
// listener goes, and then is refused at its next try.
class BlackHoleListener {
public:
    BlackHoleListener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~BlackHoleListener() {
        stop();
        ::close(filler_);
    }
    QByteArray address() const { return "tcp://127.0.0.1:" + QByteArray::number(port_); }
    bool ready() const { return port_ != 0; }
    void stop() {
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }

private:
    int listener_ = -1, filler_ = -1;
    int port_ = 0;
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
        h_->form->mount()->port()->setPortNumber(1);
        QTest::mouseClick(control<QToolButton>(*h_->form, "connectButton"), Qt::LeftButton);
        return h_->form->mount()->connected();
    }

    // Fresh positions: two poll ticks, then the answer to the last.
    void waitForNewReplies() {
        QSignalSpy ticks(h_->form->mount()->pollTimer(), &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, 3000);
        QSignalSpy replies(h_->form->mount()->port(), &SerialPort::received);
        QVERIFY(replies.wait(2000));
        // A whole reply is ten bytes: wait until the reply counter is back at 0.
        QTRY_VERIFY_WITH_TIMEOUT(h_->form->mount()->replies().count() == 0, 2000);
    }

private slots:
    void init() {
        if (SimulatorProcess::executable().empty()) QSKIP("CAELIDOR_SIM names no simulator (ctest sets it)");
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
        MainWindow& f = *h_->form;
        action(f, "trackNone")->trigger(); // no tracking: the axes hold still between moves
        // 100.5° is 18295.5 counts, 347.75° (-12.25°) 63306.0.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(countDiff(f.position()->axis1(), 18295)) <= 1 &&
                                     std::abs(countDiff(f.position()->axis2(), 63306)) <= 1,
                                 5000);

        // GOTO 120°30'00", +35°15'00": 21936.4 and 6417.1 counts.
        const QList<QLineEdit*> fields{field(f, "azimuthDegrees"),  field(f, "azimuthMinutes"),
                                       field(f, "azimuthSeconds"),  field(f, "altitudeSign"),
                                       field(f, "altitudeDegrees"), field(f, "altitudeMinutes"),
                                       field(f, "altitudeSeconds")};
        const QStringList values{"120", "30", "00", "+", "35", "15", "00"};
        for (int i = 0; i < fields.size(); ++i)
            fields[i]->setText(values[i]);
        QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(countDiff(f.position()->axis1(), 21936)) <= 2 &&
                                     std::abs(countDiff(f.position()->axis2(), 6417)) <= 2,
                                 15000);

        // Right held for a second at the seventh rate (21600 quarter arc-seconds a
        // second, 273 counts a second). The hold's length is the fact measured here.
        QTest::keyClick(f.windowHandle(), Qt::Key_F7);
        waitForNewReplies();
        const int before = f.position()->axis1();
        QElapsedTimer held;
        QTest::keyPress(f.windowHandle(), Qt::Key_Right);
        held.start();
        QTest::qWait(1000);
        QTest::keyRelease(f.windowHandle(), Qt::Key_Right);
        const double expected = 273.07 * held.elapsed() / 1000.0;
        waitForNewReplies();
        const int moved = countDiff(f.position()->axis1(), before);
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
        MainWindow& f = *h_->form;
        QTRY_VERIFY_WITH_TIMEOUT(f.position()->axis1() != 0, 5000);

        sim_->kill();
        QTRY_COMPARE_WITH_TIMEOUT(h_->errors.messages, QStringList{"Operation aborted: 104."},
                                  5000);
        QVERIFY(!f.mount()->connected());
        QVERIFY(!control<QToolButton>(f, "connectButton")->isChecked());
        // The poll goes on with the port closed: nothing more to report, nothing to spin on.
        QSignalSpy ticks(f.mount()->pollTimer(), &QTimer::timeout);
        const double cpu0 = cpuSeconds();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 3000);
        QVERIFY2(cpuSeconds() - cpu0 < 0.3, "busy after the bridge went");
        QCOMPARE(h_->errors.messages.size(), 1);

        // The bridge is back on the same port: pressing the button connects again.
        // 300° is 54613.3 counts.
        sim_ = std::make_unique<TcpSimulator>(
            port, std::vector<std::string>{"--azm", "300", "--alt", "60", "--track", "0"});
        QVERIFY(sim_->running());
        QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
        QVERIFY(f.mount()->connected());
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(countDiff(f.position()->axis1(), 54613)) <= 1, 5000);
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
        QVERIFY(control<QToolButton>(*h_->form, "connectButton")->isChecked());
        QTest::mouseClick(control<QToolButton>(*h_->form, "connectButton"), Qt::LeftButton);
        QVERIFY(!control<QToolButton>(*h_->form, "connectButton")->isChecked());
        QCOMPARE(h_->errors.messages.size(), 1);
    }

    // The close button pressed while a connect is under way: input waits until the connect
    // is done, and the connect fails. The window closes once the error box is dismissed.
    void closeAskedWhileAConnectFailsClosesAfterTheBox() {
        if (!XServer::onXServer()) {
            const XServer server;
            if (server.display().isEmpty())
                QSKIP("Xvfb is missing (package xvfb): no window manager's close to ask for");
            QCOMPARE(server.run("closeAskedWhileAConnectFailsClosesAfterTheBox"), 0);
            return;
        }
        BlackHoleListener bridge;
        QVERIFY(bridge.ready());
        h_ = std::make_unique<FormHarness>(3);
        setComDevices({{1, bridge.address()}});
        MainWindow& f = *h_->form;
        f.mount()->port()->setPortNumber(1);
        setErrorSink({}); // the real box, whose modal loop blocks the window
        QStringList boxes;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            boxes << box->text() + (f.isVisible() ? " over the window" : " alone");
            box->accept();
        });
        closer.start(20);
        // The timer runs inside the connect's wait. The close reaches the server at once;
        // the refusal comes at the next try of the connect, a second later.
        QTimer::singleShot(100, this, [&] {
            askToCloseAsTheWindowManagerDoes(f.winId());
            bridge.stop();
        });
        QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
        QCOMPARE(boxes, QStringList{"Unable to open com port: 111. over the window"});
        QTRY_VERIFY(!f.isVisible());
        QVERIFY2(QFile::exists(h_->programFolder.filePath(QStringLiteral("caelidor.ini"))),
                 "the close saved the settings");
    }
};

QTEST_MAIN(TcpWindowTest)
#include "TcpWindowTest.moc"
