// The serial port on Windows: a COM handle opened for overlapped I/O with a read always
// pending, its completion announced on the GUI thread by a QWinEventNotifier on the read's
// event; or a Winsock socket to a network bridge, read through a QSocketNotifier.
#include "platform/SerialPort.h"

#include "platform/ComPorts.h"
#include "platform/Endings.h"
#include "platform/TcpLink.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QWinEventNotifier>

#include <algorithm>
#include <climits>

#include <winsock2.h>
#include <windows.h>

namespace caelidor {

namespace {

// The device's own queues, in bytes.
constexpr DWORD kQueueBytes = 1024;
constexpr DWORD kReadChunk = 1024;
constexpr size_t kMaxReadPerEvent = 4096;
// The quiet time that ends a read: several byte times at 9600 baud (about 1 ms each).
constexpr DWORD kReadGapMs = 5;
constexpr int kMaxEmptyReads = 16;

// What the log calls the codes of failures.
constexpr const char* kCodeName = "error";

struct WriteFailure {
    int code;
    bool lineGone;
};

// A failed write that means the adapter was pulled out; on a socket every error but a
// full buffer means the connection is over.
bool serialLineGone(DWORD code) {
    return code == ERROR_DEVICE_NOT_CONNECTED || code == ERROR_BAD_COMMAND ||
           code == ERROR_INVALID_HANDLE || code == ERROR_OPERATION_ABORTED ||
           code == ERROR_GEN_FAILURE || code == ERROR_ACCESS_DENIED;
}

} // namespace

struct SerialPort::Line {
    bool isSocket = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    SOCKET socket = INVALID_SOCKET;
    // The read that is always pending on a COM handle, its buffer, and the event it
    // signals (the notifier's). The buffer belongs to the system until the read is done.
    OVERLAPPED readOverlapped{};
    bool readPending = false;
    // Reads in a row that brought nothing (a driver's oddity): past a few, the line is lost
    // rather than read in a loop.
    int emptyReads = 0;
    char readBuffer[kReadChunk];
    OVERLAPPED writeOverlapped{};
    std::unique_ptr<QWinEventNotifier> readNotifier;
    std::unique_ptr<QSocketNotifier> socketNotifier;

    ~Line() {
        if (readOverlapped.hEvent) ::CloseHandle(readOverlapped.hEvent);
        if (writeOverlapped.hEvent) ::CloseHandle(writeOverlapped.hEvent);
    }

    // Starts the next read; false with the error when refused. A read that completes at
    // once also signals the event, so every completion is taken in one place.
    bool arm(int& failure) {
        ::ResetEvent(readOverlapped.hEvent);
        DWORD ignored = 0;
        if (::ReadFile(handle, readBuffer, kReadChunk, &ignored, &readOverlapped) ||
            ::GetLastError() == ERROR_IO_PENDING) {
            readPending = true;
            return true;
        }
        failure = int(::GetLastError());
        return false;
    }

    // The finished read's byte count, -1 while it is still running, or -2 with the error.
    int finished(int& failure) {
        DWORD n = 0;
        if (::GetOverlappedResult(handle, &readOverlapped, &n, FALSE)) {
            readPending = false;
            return int(n);
        }
        if (::GetLastError() == ERROR_IO_INCOMPLETE) return -1;
        readPending = false;
        failure = int(::GetLastError());
        return -2;
    }
};

// Line is complete only here.
SerialPort::SerialPort(QObject* parent) : QObject(parent) {
    txRetry_.setSingleShot(true);
    connect(&txRetry_, &QTimer::timeout, this, [this] { sendKept(true); });
}

SerialPort::~SerialPort() {
    close();
}

void SerialPort::openLine(const QString& path) {
    if (path.isEmpty()) throw PortOpenError(ERROR_FILE_NOT_FOUND);
    if (isTcpName(path)) {
        const std::optional<TcpAddress> address = parseTcpAddress(path);
        if (!address) throw PortOpenError(ERROR_INVALID_NAME);
        auto line = std::make_unique<Line>();
        line->isSocket = true;
        line->socket = SOCKET(connectTcp(*address));
        startReceiving(std::move(line));
    } else {
        openSerial(path);
    }
}

void SerialPort::openSerial(const QString& path) {
    // Windows lets one program at a time open a COM port: no share mode is needed for
    // exclusive use, a second open fails with ERROR_ACCESS_DENIED (5).
    const HANDLE handle =
        ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                      0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw PortOpenError(int(::GetLastError()));
    const auto abandon = [handle](auto error) {
        ::CloseHandle(handle);
        return error;
    };
    // Anything that is no serial line (a file, a pipe) has no comm state.
    if (::GetFileType(handle) != FILE_TYPE_CHAR)
        throw abandon(PortSetupError(ERROR_INVALID_FUNCTION));
    if (!::SetupComm(handle, kQueueBytes, kQueueBytes))
        throw abandon(PortSetupError(int(::GetLastError())));

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handle, &dcb)) throw abandon(PortSetupError(int(::GetLastError())));
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    // NUL bytes are dropped here, not by the driver: a shared line keeps them.
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    if (!::SetCommState(handle, &dcb)) throw abandon(PortSetupError(int(::GetLastError())));

    // A read waits for its first byte as long as it takes, then ends once the line has
    // been quiet for kReadGapMs: a reply arrives whole or in a few pieces, never late.
    // Not the "return at once" (MAXDWORD, 0, 0), which would have to be polled, nor
    // (MAXDWORD, MAXDWORD, N), which Wine 8 does not know and treats as "fill the whole
    // buffer"; nor WaitCommEvent(EV_RXCHAR), whose wait Wine 8 ends with
    // ERROR_OPERATION_ABORTED on a device without modem lines (a pseudo-terminal). This
    // form is Windows' documented interval time-out and behaves the same under Wine.
    // A write gives up after 1000 ms plus 100 ms a byte.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = kReadGapMs;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 100;
    timeouts.WriteTotalTimeoutConstant = 1000;
    if (!::SetCommTimeouts(handle, &timeouts)) throw abandon(PortSetupError(int(::GetLastError())));

    // Bytes that arrived before we owned the line belong to nobody.
    if (!::PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR))
        throw abandon(PortSetupError(int(::GetLastError())));

    auto line = std::make_unique<Line>();
    line->handle = handle;
    line->readOverlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    line->writeOverlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!line->readOverlapped.hEvent || !line->writeOverlapped.hEvent) {
        const int code = int(::GetLastError());
        line.reset();
        throw abandon(PortSetupError(code));
    }
    startReceiving(std::move(line));
}

void SerialPort::startReceiving(std::unique_ptr<Line> line) {
    line_ = std::move(line);
    rxQueue_.clear();
    txKept_.clear();
    txRetry_.stop();
    if (line_->isSocket) {
        LastStop::setLine(qintptr(line_->socket), true);
        line_->socketNotifier =
            std::make_unique<QSocketNotifier>(qintptr(line_->socket), QSocketNotifier::Read);
        connect(line_->socketNotifier.get(), &QSocketNotifier::activated, this,
                &SerialPort::onReadable);
    } else {
        LastStop::setLine(qintptr(line_->handle), false);
        line_->readNotifier = std::make_unique<QWinEventNotifier>(line_->readOverlapped.hEvent);
        connect(line_->readNotifier.get(), &QWinEventNotifier::activated, this,
                &SerialPort::onReadable);
    }
    emit opened();
    // The first read; a failure shows as the line lost, from the event loop.
    int failure = 0;
    if (line_ && !line_->isSocket && !line_->arm(failure)) ::SetEvent(line_->readOverlapped.hEvent);
}

// Never fails: the device may already be gone, and the user must still be able to
// disconnect.
void SerialPort::releaseDevice() {
    const std::unique_ptr<Line> line = std::move(line_);
    // Only this process's own handle ever gets a last stop.
    LastStop::setLine(-1, false);
    const auto quiet = [this, &line](QObject* notifier) {
        notifier->disconnect(this);
        // Inside the read handler the notifier is still delivering its own signal.
        if (inRead_) notifier->deleteLater();
        else delete notifier;
    };
    if (line->isSocket) {
        line->socketNotifier->setEnabled(false);
        quiet(line->socketNotifier.release());
        // Unread bytes would make the close a reset that drops what we sent last.
        char discard[kReadChunk];
        while (::recv(line->socket, discard, sizeof discard, 0) > 0) {
        }
        ::closesocket(line->socket);
    } else {
        line->readNotifier->setEnabled(false);
        quiet(line->readNotifier.release());
        if (line->readPending) {
            ::CancelIoEx(line->handle, &line->readOverlapped);
            DWORD ignored = 0;
            ::GetOverlappedResult(line->handle, &line->readOverlapped, &ignored, TRUE);
        }
        // Only writes still queued are abandoned, as on Linux.
        DWORD errors = 0;
        COMSTAT status{};
        const bool outputPending =
            !::ClearCommError(line->handle, &errors, &status) || status.cbOutQue > 0;
        ::PurgeComm(line->handle, PURGE_RXABORT | PURGE_RXCLEAR |
                                      (outputPending ? PURGE_TXABORT | PURGE_TXCLEAR : 0));
        ::CloseHandle(line->handle);
    }
    rxQueue_.clear();
    txKept_.clear();
    txRetry_.stop();
    emit closed();
}

void SerialPort::onReadable() {
    if (inRead_ || !line_) return;
    inRead_ = true;
    QSocketNotifier* socketNotifier = line_->socketNotifier.get();
    QWinEventNotifier* eventNotifier = line_->readNotifier.get();
    // The received handler may open an error box, whose event loop would bring us back
    // here while the bytes are still waiting: stay deaf until the handler is done.
    if (socketNotifier) socketNotifier->setEnabled(false);
    if (eventNotifier) eventNotifier->setEnabled(false);
    receiveReporting();
    inRead_ = false;
    if (!line_) return;
    if (socketNotifier && line_->socketNotifier.get() == socketNotifier) socketNotifier->setEnabled(true);
    if (eventNotifier && line_->readNotifier.get() == eventNotifier) eventNotifier->setEnabled(true);
}

void SerialPort::receive() {
    bool gotBytes = false;
    int failure = 0;
    if (line_->isSocket) {
        char chunk[kReadChunk];
        for (size_t taken = 0; taken < kMaxReadPerEvent;) {
            const int n = ::recv(line_->socket, chunk, sizeof chunk, 0);
            if (n > 0) {
                keepReceived(chunk, n);
                gotBytes = true;
                taken += size_t(n);
                continue;
            }
            const int code = n == 0 ? WSAECONNRESET : ::WSAGetLastError();
            if (code != WSAEWOULDBLOCK) failure = code;
            break;
        }
    } else {
        Line& line = *line_;
        const int n = line.readPending ? line.finished(failure) : 0;
        if (n == -1) return; // woken before the read is done
        if (n > 0) {
            keepReceived(line.readBuffer, n);
            gotBytes = true;
            line.emptyReads = 0;
        } else if (n == 0 && ++line.emptyReads > kMaxEmptyReads) {
            failure = ERROR_HANDLE_EOF;
        }
        if (failure == 0) line.arm(failure);
    }
    endReceive(gotBytes, failure, kCodeName);
}

int SerialPort::timeoutCode() {
    return ERROR_TIMEOUT;
}

int SerialPort::put(const void* buffer, int count) {
    if (!line_) failWrite(ERROR_INVALID_HANDLE, false, kCodeName);
    if (count <= 0) return 0;
    // The process is ending and its last stop is out: the window's own stop, sent as it
    // closes or loses its keys, would be a second one.
    if (LastStop::finalStopWritten()) return count;
    const char* bytes = static_cast<const char*>(buffer);
    const QDeadlineTimer deadline(writeTimeoutMs(count));
    int done = 0;
    try {
        if (line_->isSocket) {
            while (done < count) {
                const int n = ::send(line_->socket, bytes + done, count - done, 0);
                if (n > 0) {
                    done += n;
                    continue;
                }
                const int code = ::WSAGetLastError();
                if (code != WSAEWOULDBLOCK) throw WriteFailure{code, true};
                break; // full: the rest is kept by write, or left to the caller
            }
        } else {
            // Only what the output queue has room for now.
            int take = count;
            DWORD errors = 0;
            COMSTAT status{};
            if (::ClearCommError(line_->handle, &errors, &status))
                take = std::min<int>(count, int(kQueueBytes) - int(std::min(status.cbOutQue, kQueueBytes)));
            if (take <= 0) return 0;
            // The write completes once the driver has the bytes, within the port's write
            // time-out: the caller's buffer is free when this returns.
            OVERLAPPED& o = line_->writeOverlapped;
            ::ResetEvent(o.hEvent);
            DWORD written = 0;
            if (!::WriteFile(line_->handle, bytes, DWORD(take), &written, &o)) {
                const DWORD code = ::GetLastError();
                if (code != ERROR_IO_PENDING) throw WriteFailure{int(code), serialLineGone(code)};
                const DWORD left = DWORD(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
                if (::WaitForSingleObject(o.hEvent, left) != WAIT_OBJECT_0) {
                    ::CancelIoEx(line_->handle, &o);
                    ::GetOverlappedResult(line_->handle, &o, &written, TRUE);
                    throw WriteFailure{ERROR_TIMEOUT, false};
                }
                if (!::GetOverlappedResult(line_->handle, &o, &written, FALSE)) {
                    const DWORD failed = ::GetLastError();
                    throw WriteFailure{int(failed), serialLineGone(failed)};
                }
            }
            done = int(written);
            // The port's own time-out ended the write early.
            if (done < take) throw WriteFailure{ERROR_TIMEOUT, false};
        }
    } catch (const WriteFailure& failure) {
        failWrite(failure.code, failure.lineGone, kCodeName);
    }
    return sent(bytes, done);
}

bool SerialPort::canWrite() const {
    if (!line_ || !txKept_.isEmpty()) return false;
    if (line_->isSocket) {
        WSAPOLLFD p{line_->socket, POLLWRNORM, 0};
        return ::WSAPoll(&p, 1, 0) == 1 && (p.revents & POLLWRNORM);
    }
    DWORD errors = 0;
    COMSTAT status{};
    return ::ClearCommError(line_->handle, &errors, &status) && status.cbOutQue < kQueueBytes;
}

bool SerialPort::drain(int timeoutMs) {
    if (!line_ || line_->isSocket) return true;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        try {
            sendKept(false);
        } catch (const PortError&) {
            return false;
        }
        if (!line_) return true;
        DWORD errors = 0;
        COMSTAT status{};
        if (txKept_.isEmpty() &&
            (!::ClearCommError(line_->handle, &errors, &status) || status.cbOutQue == 0))
            return true;
        if (deadline.hasExpired()) return false;
        // About a millisecond a byte at 9600 baud.
        ::Sleep(1);
    }
}

} // namespace caelidor
