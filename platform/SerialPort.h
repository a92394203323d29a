// The serial port: the operations the window relies on, over the system's serial
// device (termios on Linux, a COM handle on Windows), or over a raw TCP socket when the
// port's name is "tcp://HOST:PORT" (a network bridge). Received characters are announced
// on the GUI thread through the event loop (a socket notifier, or on Windows an event
// notifier on the overlapped read).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QDeadlineTimer>
#include <QTimer>
#include <memory>
#include <stdexcept>
#include <string>

namespace caelidor {

// Every message ends with the operating system's error code in decimal (errno on Linux,
// GetLastError on Windows).
class PortError : public std::runtime_error {
public:
    PortError(const std::string& prefix, int code);
    int code() const { return code_; }

private:
    int code_;
};

class PortOpenError : public PortError {
public:
    explicit PortOpenError(int code) : PortError("Unable to open com port: ", code) {}
};
class PortSetupError : public PortError {
public:
    explicit PortSetupError(int code) : PortError("Unable to set com state: ", code) {}
};
class PortIoError : public PortError {
public:
    using PortError::PortError;
};
class PortStatusError : public PortError {
public:
    explicit PortStatusError(int code) : PortError("Unable to read com status: ", code) {}
};
class PortPurgeError : public PortError {
public:
    explicit PortPurgeError(int code) : PortError("Unable to purge com: ", code) {}
};

class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    // Opens "COM" + portNumber() (see comDeviceName) at 9600 8N1, raw, no flow control,
    // DTR and RTS off, for exclusive use: a line that another program holds is refused as
    // busy (on Linux its exclusive mode, an flock or a UUCP lock; Windows opens a COM port
    // for one program only), anything that is not a serial line gets PortSetupError. A "tcp://"
    // name connects instead, within a few seconds during which timers and painting go on. Closes
    // first when already open. Throws PortOpenError or PortSetupError; isOpen() stays false then.
    void open();
    // Does nothing when not connected; otherwise drops both queues and releases the device.
    void close();
    // Hands count bytes to the line, never waiting: what the system does not take now is
    // kept and written as the line takes it (the window's thread never blocks). Throws
    // PortIoError ("Operation failed: ") when the port refuses, always so while closed, and
    // when bytes kept from earlier writes have not moved for the write time-out.
    int write(const void* buffer, int count);
    // Hands over what the line takes at once, never waiting: the count taken, 0 when
    // the line is full. Throws PortIoError as write does.
    int writeAvailable(const QByteArray& text);
    // How long count bytes kept by write may wait for the line before a write gives up.
    static qint64 writeTimeoutMs(int count);
    // Writes text as write does (the time-out: 1000 ms + 100 ms per byte). Throws
    // PortIoError.
    int writeAll(const QByteArray& text, bool waitFor = true);
    // Waits until the bytes handed over have left the output queue, at most timeoutMs.
    // False when some are still queued then.
    bool drain(int timeoutMs);
    // Takes exactly count bytes (never more than are waiting) from the input queue.
    int read(QByteArray& text, int count);

    bool isOpen() const { return line_ != nullptr; }
    int portNumber() const { return portNumber_; }
    void setPortNumber(int number) { portNumber_ = number; }
    QString devicePath() const;

    // Received NUL bytes are dropped unless kept for a reader that counts every byte.
    void setKeepNul(bool keep) { keepNul_ = keep; }
    // The line has room for a byte now, and nothing kept by write waits.
    bool canWrite() const;
    // Bytes kept by write that the system has not taken yet.
    qsizetype keptBytes() const { return txKept_.size(); }

signals:
    // The port has opened; it has closed (by close, a lost line or destruction).
    void opened();
    void closed();
    // Bytes have arrived; inQue is how many wait in the input queue (0 is possible).
    void received(int inQue);
    // The line hung up or failed while reading: the port has closed itself.
    void lineLost();
    // A failure outside any call of the owner's (the line lost while reading, a
    // received-characters handler that threw): the owner decides how to show it.
    void errorOccurred(const QString& message);

private:
    // The open device or connection as this system holds it (one definition per system).
    struct Line;

    // Hands over what the system takes now, never waiting (one definition per system).
    int put(const void* buffer, int count);
    // Writes what write kept, as far as the line takes it now; a failure here is the
    // owner's through errorOccurred when fromTimer, thrown otherwise.
    void sendKept(bool fromTimer);
    // The system's code for a write that timed out.
    static int timeoutCode();
    // Opens the device or connection that path names (one definition per system).
    void openLine(const QString& path);
    // A failed write; lineGone: the device or the connection is gone, not merely slow, and
    // is let go of at once (or the poll would raise the same error twice a second until the
    // user disconnects). codeName is the system's name for its codes in the log. Throws
    // PortIoError.
    [[noreturn]] void failWrite(int code, bool lineGone, const char* codeName);
    // What put hands back: the count of the bytes sent, logged.
    int sent(const char* bytes, int count);
    // receive(), with what it throws handed to the owner: nothing may cross the event loop.
    void receiveReporting();
    // After a read: announces the bytes that came and lets go of a line that failed
    // (failure is its code, 0 when none).
    void endReceive(bool gotBytes, int failure, const char* codeName);
    void openSerial(const QString& path);
    void startReceiving(std::unique_ptr<Line> line);
    void onReadable();
    void receive();
    void releaseDevice();
    // Received bytes (logged) into the input queue, NUL bytes dropped unless they are kept.
    void keepReceived(const char* bytes, qsizetype count);

    int portNumber_ = 1;
    std::unique_ptr<Line> line_;
    QByteArray rxQueue_;
    QByteArray txKept_;
    QDeadlineTimer txKeptSince_; // runs out when the kept bytes have waited too long
    QTimer txRetry_;
    bool inRead_ = false;
    bool keepNul_ = false;
};

} // namespace caelidor
