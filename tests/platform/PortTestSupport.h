// What the port tests share: the bytes a port announced, and the CPU an idle port burns.
#pragma once

#include "platform/SerialPort.h"
#include "tests/support/Helpers.h"

#include <QByteArray>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

// Runs the event loop for a while and says how much CPU the process burnt meanwhile.
inline double cpuMsOverEventLoop(int ms) {
    const double start = cpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return (cpuSeconds() - start) * 1e3;
}

// Everything received announced, taken from the port as the window does.
struct Receiver {
    explicit Receiver(caelidor::SerialPort& port) : port(port) {
        QObject::connect(&port, &caelidor::SerialPort::received, [this](int inQue) {
            QByteArray text;
            const int taken = this->port.read(text, inQue);
            QByteArray rest;
            countsMatched = countsMatched && taken == inQue && text.size() == inQue &&
                            this->port.read(rest, 4096) == 0;
            received += text;
        });
    }
    caelidor::SerialPort& port;
    QByteArray received;
    bool countsMatched = true;
};
