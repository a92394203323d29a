// The poll's pace, measured where it matters: the requests arriving on the line.
#include "app/Unit1.h"
#include "platform/ComPort.h"
#include "platform/ErrorBox.h"
#include "tests/support/FakePty.h"

#include <QAction>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

using namespace caelidor;

namespace {

constexpr int kIntervals = 8;

// Stamps each byte the program writes as it arrives on the master side.
class LineClock {
public:
    explicit LineClock(int master) : master_(master), thread_([this] { run(); }) {}
    ~LineClock() {
        stop_ = true;
        thread_.join();
    }
    std::vector<double> stamps() const {
        std::lock_guard lock(mutex_);
        return stamps_;
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            char chunk[64];
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            std::lock_guard lock(mutex_);
            for (ssize_t i = 0; i < n; ++i)
                if (chunk[i] == 'Z')
                    stamps_.push_back(std::chrono::duration<double, std::milli>(now).count());
        }
    }

    int master_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<double> stamps_;
    std::thread thread_;
};

} // namespace

class PollTimingTest : public QObject {
    Q_OBJECT

private slots:
    void pollKeepsItsHalfSecond() {
        QStringList errors;
        setErrorSink([&](const QString& m) { errors << m; });
        FakePty pty;
        QVERIFY(pty.ok());
        for (int n = 0; n <= 12; ++n)
            qputenv("CAELIDOR_COM" + QByteArray::number(n), "/nonexistent/caelidor-test/tty");
        qputenv("CAELIDOR_COM3", pty.slavePath());
        TForm1 form;
        form.show();
        QAction* item = form.findChild<QAction*>(QStringLiteral("COM3"));
        QVERIFY(item);
        item->trigger();
        QTest::mouseClick(form.Activer, Qt::LeftButton);
        QVERIFY(form.ComPort1->Connected());

        LineClock clock(pty.master());
        QTRY_VERIFY_WITH_TIMEOUT(clock.stamps().size() > kIntervals, (kIntervals + 4) * 500);
        const std::vector<double> t = clock.stamps();
        QStringList intervals;
        double worst = 0;
        for (int i = 1; i <= kIntervals; ++i) {
            intervals << QString::number(t[i] - t[i - 1], 'f', 1);
            worst = std::max(worst, std::abs(t[i] - t[i - 1] - 500));
        }
        const double mean = (t[kIntervals] - t[0]) / kIntervals;
        // Each tick is due on a fixed 500 ms grid and lands late only by the wake-up
        // latency of the program and of this clock's thread: well under a millisecond
        // idle, up to some 10 ms when other programs share the cores. Over the whole
        // span those delays cancel but for the first and last ticks', hence 3 ms on the
        // mean. A coarse timer moves each tick by up to 5 % (25 ms) and runs some 22 ms
        // short on average here.
        QVERIFY2(std::abs(mean - 500) <= 3, qPrintable(intervals.join(' ')));
        QVERIFY2(worst <= 20, qPrintable(intervals.join(' ')));
        qInfo("intervals (ms): %s", qPrintable(intervals.join(' ')));
        QCOMPARE(errors, QStringList());
        setErrorSink({});
    }
};

QTEST_MAIN(PollTimingTest)
#include "PollTimingTest.moc"
