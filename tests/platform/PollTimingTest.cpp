// The poll's pace through the real window: the ticks of the poll timer and their requests on the
// line.
#include "app/MainWindow.h"
#include "mount/Mount.h"
#include "platform/ErrorBox.h"
#include "platform/SerialPort.h"
#include "tests/support/FakePty.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <vector>

using namespace caelidor;

namespace {

constexpr int kIntervals = 8;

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
        MainWindow form;
        form.show();
        QAction* item = form.findChild<QAction*>(QStringLiteral("COM3"));
        QVERIFY(item);
        item->trigger();
        QTest::mouseClick(form.findChild<QToolButton*>(QStringLiteral("connectButton")),
                          Qt::LeftButton);
        QVERIFY(form.mount()->connected());

        // Each tick's moment, taken as the poll runs (this slot comes right after it).
        std::vector<double> t;
        QElapsedTimer clock;
        clock.start();
        connect(form.mount()->pollTimer(), &QTimer::timeout, this,
                [&] { t.push_back(clock.nsecsElapsed() / 1e6); });
        QTRY_VERIFY_WITH_TIMEOUT(t.size() > kIntervals, (kIntervals + 4) * 500);
        // The version asked once at connecting and, without a site, the alignment; then
        // each of those ticks put its request on the line.
        QCOMPARE(pty.takeAtLeast(kIntervals + 3), "VJ" + QByteArray(kIntervals + 1, 'Z'));
        QStringList texts;
        for (int i = 1; i <= kIntervals; ++i)
            texts << QString::number(t[i] - t[i - 1], 'f', 1);
        // Each tick is due on a fixed 500 ms grid and lands late only by the program's
        // wake-up latency: well under a millisecond idle; with busy programs sharing the
        // cores, the scheduler's slices of a few ms delay it by one to three of them. So
        // measured from the grid through the earliest tick, the median lateness stays
        // under 15 ms. A coarse timer moves each tick by up to 5 % (25 ms) and drifts some
        // 22 ms a tick here: its median lateness is near 90 ms.
        std::vector<double> late;
        for (int k = 0; k <= kIntervals; ++k)
            late.push_back(t[k] - 500.0 * k);
        const double grid = *std::min_element(late.begin(), late.end());
        for (double& l : late)
            l -= grid;
        std::nth_element(late.begin(), late.begin() + kIntervals / 2, late.end());
        const double medianLate = late[kIntervals / 2];
        QVERIFY2(medianLate <= 15, qPrintable(QStringLiteral("median %1 ms late; intervals %2")
                                                  .arg(medianLate)
                                                  .arg(texts.join(' '))));
        qInfo("intervals (ms): %s", qPrintable(texts.join(' ')));
        QCOMPARE(errors, QStringList());
        setErrorSink({});
    }
};

QTEST_MAIN(PollTimingTest)
#include "PollTimingTest.moc"
