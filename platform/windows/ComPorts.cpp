#include "platform/ComPorts.h"

#include "platform/TcpLink.h"

#include <QLoggingCategory>

#include <windows.h>

namespace caelidor {

namespace {

Q_LOGGING_CATEGORY(lcPorts, "caelidor.link.probe", QtInfoMsg)

constexpr int kFirstDevicePort = 1;
constexpr int kLastProbedPort = 12;

// Whether the port could be opened now, as SerialPort::open opens it: for writing,
// exclusively (Windows' own rule for COM ports) and overlapped, then closed at once.
bool probe(const QString& path) {
    // A bridge is not contacted at start-up: no traffic to a remote device unasked.
    if (isTcpName(path)) return parseTcpAddress(path).has_value();
    const HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()),
                                        GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Taken before the log line's own calls can overwrite it.
        const DWORD code = ::GetLastError();
        qCDebug(lcPorts) << "probe" << path << "cannot open, error" << code;
        return false;
    }
    const bool serial = ::GetFileType(handle) == FILE_TYPE_CHAR;
    if (!serial) qCDebug(lcPorts) << "probe" << path << "is no serial line";
    ::CloseHandle(handle);
    return serial;
}

} // namespace

QString comDeviceName(int number) {
    if (number < 0) return {};
    const QByteArray override = "CAELIDOR_COM" + QByteArray::number(number);
    if (qEnvironmentVariableIsSet(override.constData()))
        return qEnvironmentVariable(override.constData());
    // The device namespace reaches COM10 and above too, which plain names do not.
    if (number >= kFirstDevicePort && number <= kLastProbedPort)
        return QStringLiteral("\\\\.\\COM%1").arg(number);
    return {};
}

void listAvailablePorts(QStringList& list) {
    list.clear();
    for (int n = 0; n <= kLastProbedPort; ++n) {
        const QString path = comDeviceName(n);
        if (!path.isEmpty() && probe(path)) list.append(QStringLiteral("COM") + QString::number(n));
    }
}

} // namespace caelidor
