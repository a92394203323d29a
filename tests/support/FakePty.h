// A pseudo-terminal whose slave stands in for the serial device: the code under test
// opens the slave path, the test plays the hand control on the master side. On Windows,
// which has no pseudo-terminals, a loopback TCP listener stands in for it: the slave path
// is "tcp://127.0.0.1:PORT" (a COM port may be named so) and the master the connection
// the program makes (tests/support/windows/FakePty.cpp).
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

// Tests work the master's descriptor with the system's calls directly (Linux).
#include "SystemIncludes.h"
// The codes the program gives for this fixture's faults.
#include "SystemCodes.h"

class FakePty {
public:
    FakePty();
    ~FakePty();
    FakePty(const FakePty&) = delete;
    FakePty& operator=(const FakePty&) = delete;

    bool ok() const { return (master_ >= 0 || listener_ >= 0) && !slavePath_.isEmpty(); }
    int master() const { return master_; }
    const QByteArray& slavePath() const { return slavePath_; }

    // The hand control goes away: the slave side sees a hang-up (the program reports
    // kLineHungUpCode).
    void hangUp();

    // Writes all of bytes to the program, waiting for room in the line; false when the
    // line is gone or stays full until the deadline.
    bool write(const QByteArray& bytes, int timeoutMs = 5000) const;
    static bool writeAll(int fd, const QByteArray& bytes, int timeoutMs);

    // Up to count bytes the program sent, waiting at most timeoutMs for them all without
    // running the event loop: for a writer that does not need it (or runs elsewhere).
    QByteArray read(int count, int timeoutMs = 5000);

    // Everything the program has written so far and not yet taken.
    QByteArray take();
    // Runs the event loop until at least count bytes have come or the deadline passes,
    // then takes everything.
    QByteArray takeAtLeast(int count, int timeoutMs = 5000);
    // Runs the event loop until marker has come; gives what came before it and keeps
    // what came after. On timeout: an empty result and false in *found.
    QByteArray takeUntil(const QByteArray& marker, int timeoutMs = 5000, bool* found = nullptr);

private:
    void drain();
    bool waitInEventLoop(int timeoutMs);

    int master_ = -1;
    int listener_ = -1; // Windows: where the program's connections come in
    QByteArray slavePath_;
    QByteArray received_; // read from the master, not yet taken
};
