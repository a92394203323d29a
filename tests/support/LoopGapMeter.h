// How long the event loop was held: for tests of a window or server that must keep
// running while a line floods or stalls.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <time.h>

// The longest time between two runs of the event loop's timers, from a 5 ms timer: on
// the wall clock, and in CPU time of the window's thread. The second is what the program
// itself holds the loop for; the first adds whatever else the machine runs meanwhile.
class LoopGapMeter {
public:
    LoopGapMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = qMax(longest_, clock_.restart());
            const qint64 cpu = threadCpuUs();
            longestCpuUs_ = qMax(longestCpuUs_, cpu - lastCpuUs_);
            lastCpuUs_ = cpu;
        });
        clock_.start();
        lastCpuUs_ = threadCpuUs();
        timer_.start();
    }
    qint64 longestMs() const { return longest_; }
    qint64 longestCpuMs() const { return longestCpuUs_ / 1000; }

private:
    static qint64 threadCpuUs() {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
    qint64 lastCpuUs_ = 0;
    qint64 longestCpuUs_ = 0;
};
