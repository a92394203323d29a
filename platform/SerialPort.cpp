// What the serial port does the same way on every system; the line itself is in the
// system's own file (posix/SerialPort.cpp, windows/SerialPort.cpp).
#include "platform/SerialPort.h"

#include "platform/ComPorts.h"

#include <QLoggingCategory>

#include <algorithm>
#include <iterator>

namespace caelidor {

namespace {

Q_LOGGING_CATEGORY(lcLink, "caelidor.link", QtInfoMsg)

const std::string kWriteFailed = "Operation failed: ";
const std::string kReadFailed = "Operation aborted: ";

// At 9600 baud a byte leaves in about 1 ms: only a stuck line reaches this time-out.
constexpr qint64 kWriteTimeoutMs = 1000;
constexpr qint64 kWriteTimeoutPerByteMs = 100;

} // namespace

PortError::PortError(const std::string& prefix, int code)
    : std::runtime_error(prefix + std::to_string(code)), code_(code) {}

void SerialPort::open() {
    close();
    const QString path = devicePath();
    openLine(path);
    qCDebug(lcLink) << "opened" << path << "as COM" << portNumber_;
}

void SerialPort::close() {
    if (!line_) return;
    qCDebug(lcLink) << "closing COM" << portNumber_;
    releaseDevice();
}

QString SerialPort::devicePath() const {
    return comDeviceName(portNumber_);
}

void SerialPort::keepReceived(const char* bytes, qsizetype count) {
    qCDebug(lcLink) << "rx" << QByteArray::fromRawData(bytes, count).toHex(' ');
    // NUL bytes never reach the program's parser, which does not expect them; a shared
    // line counts every byte of the answers it routes and drops them itself.
    if (keepNul_)
        rxQueue_.append(bytes, count);
    else
        std::copy_if(bytes, bytes + count, std::back_inserter(rxQueue_),
                     [](char c) { return c != '\0'; });
}

void SerialPort::receiveReporting() {
    try {
        receive();
    } catch (const std::exception& e) {
        emit errorOccurred(QString::fromUtf8(e.what()));
    } catch (...) {
        emit errorOccurred(QStringLiteral("Unknown error"));
    }
}

void SerialPort::endReceive(bool gotBytes, int failure, const char* codeName) {
    if (gotBytes) emit received(int(rxQueue_.size()));
    // The handler may have closed the port itself.
    if (failure == 0 || !line_) return;

    // A hung-up line stays readable for ever: let go of it before anyone can wait on it.
    qCWarning(lcLink) << "COM" << portNumber_ << "lost," << codeName << failure;
    releaseDevice();
    emit lineLost();
    emit errorOccurred(QString::fromStdString(kReadFailed + std::to_string(failure)));
}

void SerialPort::failWrite(int code, bool lineGone, const char* codeName) {
    if (lineGone) {
        qCWarning(lcLink) << "COM" << portNumber_ << "lost on write," << codeName << code;
        releaseDevice();
        emit lineLost();
    }
    throw PortIoError(kWriteFailed, code);
}

int SerialPort::sent(const char* bytes, int count) {
    if (count > 0) qCDebug(lcLink) << "tx" << QByteArray::fromRawData(bytes, count).toHex(' ');
    return count;
}

int SerialPort::read(QByteArray& text, int count) {
    const int n = std::clamp(count, 0, int(rxQueue_.size()));
    text = rxQueue_.left(n);
    rxQueue_.remove(0, n);
    return n;
}

// A byte leaves in about a millisecond at 9600 baud: kept bytes are tried again this soon.
constexpr int kRetryMs = 5;

int SerialPort::write(const void* buffer, int count) {
    if (!txKept_.isEmpty()) {
        sendKept(false);
        if (!txKept_.isEmpty() && txKeptSince_.hasExpired()) {
            qCWarning(lcLink) << "COM" << portNumber_ << "took nothing for" << txKept_.size()
                              << "bytes kept: dropped";
            txKept_.clear();
            txRetry_.stop();
            throw PortIoError(kWriteFailed, timeoutCode());
        }
    }
    const char* bytes = static_cast<const char*>(buffer);
    const int done = put(bytes, txKept_.isEmpty() ? count : 0);
    if (done < count) {
        if (txKept_.isEmpty()) txKeptSince_.setRemainingTime(writeTimeoutMs(count - done));
        txKept_.append(bytes + done, count - done);
        if (!txRetry_.isActive()) txRetry_.start(kRetryMs);
    }
    return std::max(count, 0);
}

void SerialPort::sendKept(bool fromTimer) {
    if (txKept_.isEmpty() || !line_) return;
    try {
        const int done = put(txKept_.constData(), int(txKept_.size()));
        if (done > 0) {
            txKept_.remove(0, done);
            txKeptSince_.setRemainingTime(writeTimeoutMs(int(txKept_.size())));
        }
    } catch (const PortError& e) {
        txKept_.clear();
        if (!fromTimer) throw;
        emit errorOccurred(QString::fromUtf8(e.what()));
        return;
    }
    if (!txKept_.isEmpty() && !txRetry_.isActive()) txRetry_.start(kRetryMs);
}

qint64 SerialPort::writeTimeoutMs(int count) {
    return kWriteTimeoutMs + kWriteTimeoutPerByteMs * count;
}

int SerialPort::writeAvailable(const QByteArray& text) {
    sendKept(false);
    if (!txKept_.isEmpty()) return 0;
    return put(text.constData(), int(text.size()));
}

// write never waits, and the bytes it keeps are its own copy, so waitFor asks for nothing.
int SerialPort::writeAll(const QByteArray& text, [[maybe_unused]] bool waitFor) {
    return write(text.constData(), int(text.size()));
}

} // namespace caelidor
