// One poll cycle through the real window: a reply's bytes in, both fields and both dials
// redrawn. CPU time is the whole process's, so any work Qt does off the main thread counts.
#include "tests/support/FormHarness.h"

#include "platform/ImageView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace caelidor;

namespace {

// Two replies that differ on every readout field, so each cycle really redraws.
struct Reply {
    QByteArray bytes;
    TelescopeAngle axis1, axis2;
    QString azimuthDegrees, altitudeDegrees; // as Edit6 and Edit9 must show them
};
const Reply Replies[2] = {{"1234,5678#", 0x1234, 0x5678, "025", "121"},
                          {"2345,6789#", 0x2345, 0x6789, "049", "145"}};

// Runs the event loop until done() holds; false after five seconds. The clock timer of the
// window wakes the loop twice a second, so the deadline is always seen.
template <class Done> bool runEventsUntil(Done done) {
    const QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The window connected to a pty as COM3, with the poll timer stopped so that only the
// benchmark decides when a request goes out.
struct ConnectedWindow {
    FormHarness h{3};
    PaintCounter dial1{control<caelidor::ImageView>(*h.form, "axis1Dial")};
    PaintCounter dial2{control<caelidor::ImageView>(*h.form, "axis2Dial")};

    bool ready(benchmark::State& state) {
        if (!h.pty.ok()) {
            state.SkipWithError("no pseudo-terminal");
            return false;
        }
        if (!h.connectPort()) {
            state.SkipWithError("the window did not connect to the pseudo-terminal");
            return false;
        }
        h.form->mount()->pollTimer()->stop();
        h.pty.take();
        return true;
    }

    bool shows(const Reply& r) const {
        const MainWindow& f = *h.form;
        return f.position()->axis1() == r.axis1 && f.position()->axis2() == r.axis2 &&
               field(f, "azimuthDegrees")->text() == r.azimuthDegrees &&
               field(f, "altitudeDegrees")->text() == r.altitudeDegrees;
    }

    // Runs the event loop until the reply is in the fields and, with paint, both dials have
    // painted it.
    bool waitUntilShown(benchmark::State& state, const Reply& r, bool paint = true) {
        const int paints1 = dial1.count;
        const int paints2 = dial2.count;
        if (runEventsUntil([&] {
                return shows(r) && (!paint || (dial1.count > paints1 && dial2.count > paints2));
            }))
            return true;
        state.SkipWithError("the reply did not reach the screen");
        return false;
    }

    // An error box during the run spoils it: say so instead of a figure.
    void reportErrors(benchmark::State& state) const {
        if (!h.errors.messages.isEmpty())
            state.SkipWithError(qPrintable(h.errors.messages.join(QLatin1Char('\n'))));
    }
};

// A reply written on the pty master, through the port's notifier and the window's reply
// handler, until both fields show it; with paint set, until both dials have painted it too.
void replyToScreen(benchmark::State& state) {
    const bool paint = state.range(0) != 0;
    ConnectedWindow w;
    if (!w.ready(state)) return;
    int i = 0;
    for (auto _ : state) {
        const Reply& r = Replies[i++ & 1];
        w.h.pty.write(r.bytes);
        if (!w.waitUntilShown(state, r, paint)) return;
    }
    w.reportErrors(state);
}
BENCHMARK(replyToScreen)
    ->ArgName("paint")
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The whole round: the poll tick writes its request, the hand control reads it and answers.
void pollRoundTrip(benchmark::State& state) {
    ConnectedWindow w;
    if (!w.ready(state)) return;
    int i = 0;
    for (auto _ : state) {
        const Reply& r = Replies[i++ & 1];
        w.h.form->mount()->poll();
        if (w.h.pty.takeAtLeast(1) != "Z") {
            state.SkipWithError("the poll did not write a single Z");
            return;
        }
        w.h.pty.write(r.bytes);
        if (!w.waitUntilShown(state, r)) return;
    }
    w.reportErrors(state);
}
BENCHMARK(pollRoundTrip)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The user's stop while a sharing program's frame is on the line and its answer never
// comes: from the arrow's release to the stop's two bytes read on the hand control's
// side. Wall time, measured around the release alone; the rest of each round (the slew,
// the client's frame, freeing the line again) is set-up.
void releaseToStopWithAClientAnswerOwed(benchmark::State& state) {
    const int port = freeLoopbackPort();
    qputenv("CAELIDOR_SHARE", QByteArray("tcp://127.0.0.1:") + QByteArray::number(port));
    ConnectedWindow w;
    qunsetenv("CAELIDOR_SHARE");
    if (!w.ready(state)) return;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !runEventsUntil([&] {
            return control<QToolButton>(*w.h.form, "connectButton")
                ->toolTip()
                .endsWith(" 1 programme");
        })) {
        state.SkipWithError("no client attached to the share");
        return;
    }
    MainWindow& f = *w.h.form;
    QWindow* window = f.windowHandle();
    for (auto _ : state) {
        key(window, QEvent::KeyPress, Qt::Key_Up);
        if (w.h.pty.read(8).size() != 8 || !w.h.pty.write("#")) {
            state.SkipWithError("no slew on the line");
            break;
        }
        ::send(client, "e", 1, MSG_NOSIGNAL);
        QByteArray e;
        if (!runEventsUntil([&] { return (e += w.h.pty.take()) == "e"; })) {
            state.SkipWithError("the client's frame did not reach the line");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        key(window, QEvent::KeyRelease, Qt::Key_Up);
        const QByteArray stop = w.h.pty.read(2, 1000);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (stop != QByteArray("\x54\x01", 2)) {
            state.SkipWithError("the release did not put the stop on the line at once");
            break;
        }
        // The answers come at last, the client's and the stop's: the line is free again.
        char answer[32];
        w.h.pty.write("12345678,9ABCDEF0##");
        if (!runEventsUntil(
                [&] { return ::recv(client, answer, sizeof answer, MSG_DONTWAIT) > 0; })) {
            state.SkipWithError("the client's answer did not come back");
            break;
        }
    }
    ::close(client);
    w.reportErrors(state);
}
BENCHMARK(releaseToStopWithAClientAnswerOwed)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Before the application exists: the platform plugin is chosen when it is created.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
