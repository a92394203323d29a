// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <initializer_list>

// One file per system, found through the include path the build sets.
#include "SystemIncludes.h"

// Bytes written as numbers, as the frame tables give them.
inline QByteArray bytes(std::initializer_list<unsigned char> list) {
    QByteArray b;
    for (unsigned char c : list)
        b.append(char(c));
    return b;
}

// CPU time of the whole process, any thread, in seconds.
inline double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// A loopback TCP port nothing listens on right now (the system's choice of a free one).
quint16 freeLoopbackPort();
