// However the program ends, the mount must not be left slewing.
//
// SIGTERM, SIGHUP and SIGINT (logout, a closed terminal, Ctrl+C) are turned into an
// ordinary close through the event loop. Every other end while the port is open (the
// display lost, a fatal signal, abort, exit from inside Qt) gets one last stop written
// straight to the port's descriptor, when a slew may be running.
#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace caelidor {

// What a last stop needs, kept where a signal handler and an atexit routine can reach
// it without locks or allocation.
namespace LastStop {
// Installs the fatal-signal handlers and the atexit routine; once per process.
void install();
// The descriptor (Windows: the HANDLE or SOCKET) this process holds for the hand control,
// or -1; a socket is written
// with send() so a gone peer cannot raise SIGPIPE in a dying process.
void setLine(qintptr line, bool socket);
// The frame that stops a slew (at most 8 bytes), and whether a slew may be running.
void setStop(const QByteArray& frame);
void setWanted(bool slewMayRun);
// A program sharing the line started a slew that may be running.
void setClientSlew(bool mayRun);
// Async-signal-safe: writes the stop once, if wanted and a line is held.
void writeNow();
// An end that cannot be called off has written its last stop while the process lives on
// for a moment (on Windows: other threads while an unhandled exception is reported, the
// window's own close after the console or the session ends): nothing more may go to the
// line, or the hand control would see a second stop.
bool finalStopWritten();
} // namespace LastStop

// SIGTERM, SIGHUP and SIGINT, delivered on the GUI thread (a self-pipe read by a socket
// notifier): a signal handler may not touch Qt.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void onReadable();
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace caelidor
