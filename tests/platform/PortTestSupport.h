// What the port tests share: the bytes a port announced, and the CPU an idle port burns.
#pragma once

#include "platform/ComPort.h"

#include <QByteArray>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <time.h>

inline double processCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Runs the event loop for a while and says how much CPU the process burnt meanwhile.
inline double cpuMsOverEventLoop(int ms) {
    const double start = processCpuMs();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return processCpuMs() - start;
}

// Everything RxChar announced, taken from the port as the window does.
struct Receiver {
    explicit Receiver(caelidor::TComPort& port) : port(port) {
        QObject::connect(&port, &caelidor::TComPort::RxChar, [this](int inQue) {
            QByteArray text;
            const int taken = this->port.ReadStr(text, inQue);
            QByteArray rest;
            countsMatched = countsMatched && taken == inQue && text.size() == inQue &&
                            this->port.ReadStr(rest, 4096) == 0;
            received += text;
        });
    }
    caelidor::TComPort& port;
    QByteArray received;
    bool countsMatched = true;
};
