// The last stop on Windows: the console the program was started from closing, log-off
// and shutdown, an unhandled exception, abort and exit each write the stop once, with
// one synchronous write to the open port. Ctrl+C and a closing console also close the
// window through the event loop, as SIGINT and SIGTERM do on Linux.
#include "platform/Endings.h"

#include "platform/LastStopWrite.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include <winsock2.h>
#include <windows.h>

namespace caelidor {

namespace {

std::atomic<bool> installed{false};
// The last stop's write: made once, before any ending, so a dying process allocates nothing.
OVERLAPPED stopWrite{};
// Set once the window has closed after a console close: the handler may return then.
HANDLE closedEvent = nullptr;

// How long a console close, log-off or shutdown waits for the window to close and save.
constexpr DWORD kCloseWaitMs = 4000;
constexpr DWORD kStopWriteWaitMs = 1000;

// Set once the process is surely ending and its last stop is out: a fault, abort, a closing
// console, the session's end. The program runs on for a moment (the GUI thread while a
// faulting thread is reported; the window's own close after a console or session end),
// and its own stop would be a second one: nothing more goes to the line.
std::atomic<bool> finalEnd{false};

void writeFinalStop() {
    if (finalEnd.exchange(true)) return;
    LastStop::writeNow();
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS*) {
    writeFinalStop();
    return EXCEPTION_CONTINUE_SEARCH;
}

void onAbort(int sig) {
    writeFinalStop();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void atExit() {
    writeFinalStop();
}

QPointer<TerminationSignals> listener;

void requestClose(int signalNumber) {
    // From the console's own thread: the window closes on the GUI thread.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [signalNumber] {
            if (listener) emit listener->received(signalNumber);
        }, Qt::QueuedConnection);
    }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        requestClose(SIGINT);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Windows ends the process a few seconds after this returns: the stop first.
        writeFinalStop();
        requestClose(SIGTERM);
        if (closedEvent) ::WaitForSingleObject(closedEvent, kCloseWaitMs);
        return TRUE;
    default:
        return FALSE;
    }
}

// Log-off and shutdown reach a window program as messages to its windows.
class SessionEndFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_QUERYENDSESSION) {
            // The session may end without another word to us.
            LastStop::writeNow();
        } else if (msg->message == WM_ENDSESSION && msg->wParam) {
            // The session does end: the window's close that follows writes nothing more.
            writeFinalStop();
            if (listener) emit listener->received(SIGTERM);
        }
        return false;
    }
};

} // namespace

void LastStop::install() {
    if (installed.exchange(true)) return;
    stopWrite.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetUnhandledExceptionFilter(onUnhandledException);
    // The C runtime's abort shows a modal "abnormal program termination" box in a window
    // program before it raises SIGABRT: the stop would wait for its OK. Its text goes to
    // standard error instead.
    ::_set_error_mode(_OUT_TO_STDERR);
    std::signal(SIGABRT, onAbort);
    std::atexit(atExit);
}

bool LastStop::finalStopWritten() {
    return finalEnd;
}

void LastStop::writeStop(qintptr line, bool socket, const char* bytes, int size) {
    const DWORD savedError = ::GetLastError();
    if (socket) {
        ::send(SOCKET(line), bytes, size, 0);
    } else if (stopWrite.hEvent) {
        // The port is open for overlapped I/O: the write is waited for right here.
        const HANDLE port = HANDLE(line);
        ::ResetEvent(stopWrite.hEvent);
        DWORD written = 0;
        if (!::WriteFile(port, bytes, DWORD(size), &written, &stopWrite) &&
            ::GetLastError() == ERROR_IO_PENDING)
            ::WaitForSingleObject(stopWrite.hEvent, kStopWriteWaitMs);
    }
    ::SetLastError(savedError);
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    listener = this;
    closedEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    static SessionEndFilter filter;
    if (QCoreApplication* app = QCoreApplication::instance()) app->installNativeEventFilter(&filter);
}

TerminationSignals::~TerminationSignals() {
    // A console close waiting in its handler may let the process end now.
    if (closedEvent) ::SetEvent(closedEvent);
}

void TerminationSignals::onReadable() {}

} // namespace caelidor
