#include "platform/ComPorts.h"

#include "platform/TcpLink.h"
#include "platform/UucpLock.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace caelidor {

namespace {

Q_LOGGING_CATEGORY(lcPorts, "caelidor.link.probe", QtInfoMsg)

constexpr int kLastProbedPort = 12;

struct DeviceRange {
    int first;
    const char* prefix;
};

// USB adapters come first: that is how a laptop usually reaches the hand control.
constexpr DeviceRange kComTable[] = {
    {1, "/dev/ttyUSB"},
    {5, "/dev/ttyS"},
    {9, "/dev/ttyACM"},
};
constexpr int kDevicesPerRange = 4;

// The kernel creates ttyS0-3 whether or not a UART sits behind them; such a
// port opens fine but reports PORT_UNKNOWN and can carry nothing.
bool isEmptyUartSlot(int fd, const QString& path) {
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!QFileInfo(real).fileName().startsWith(QLatin1String("ttyS"))) return false;
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0) return false;
    return info.type == PORT_UNKNOWN;
}

// Whether the port could be opened now: the tests of SerialPort::open, without taking it.
bool probe(const QString& path) {
    // A bridge is not contacted at start-up: no traffic to a remote device unasked.
    if (isTcpName(path)) return parseTcpAddress(path).has_value();

    const QByteArray native = QFile::encodeName(path);
    struct stat node {};
    if (::stat(native.constData(), &node) != 0) {
        qCDebug(lcPorts) << "probe" << path << "absent, errno" << errno;
        return false;
    }
    if (!S_ISCHR(node.st_mode)) {
        qCDebug(lcPorts) << "probe" << path << "is no character device";
        return false;
    }
    if (const pid_t holder = uucpLockHolder(path)) {
        qCDebug(lcPorts) << "probe" << path << "locked by process" << holder;
        return false;
    }
    // Non-blocking, so a port waiting for carrier or a stuck driver cannot hold up start-up.
    const int fd = ::open(native.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qCDebug(lcPorts) << "probe" << path << "cannot open, errno" << errno;
        return false;
    }
    bool usable = false;
    int heldExclusive = 0;
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        qCDebug(lcPorts) << "probe" << path << "is no terminal";
    } else if (::ioctl(fd, TIOCGEXCL, &heldExclusive) == 0 && heldExclusive) {
        // Root's open passes another program's exclusive mode; we do not.
        qCDebug(lcPorts) << "probe" << path << "held exclusively by another program";
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        qCDebug(lcPorts) << "probe" << path << "held by another program";
    } else if (isEmptyUartSlot(fd, path)) {
        qCDebug(lcPorts) << "probe" << path << "has no UART behind it";
    } else {
        usable = true;
    }
    ::close(fd);
    return usable;
}

} // namespace

QString comDeviceName(int number) {
    if (number < 0) return {};
    const QByteArray override = "CAELIDOR_COM" + QByteArray::number(number);
    if (qEnvironmentVariableIsSet(override.constData()))
        return qEnvironmentVariable(override.constData());
    for (const DeviceRange& range : kComTable) {
        if (number >= range.first && number < range.first + kDevicesPerRange)
            return QLatin1String(range.prefix) + QString::number(number - range.first);
    }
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
