// A hand control behind a network bridge (ser2net, a serial-to-WiFi adapter) that serves
// its RS232 line as a raw TCP socket: the port name "tcp://HOST:PORT".
#pragma once

#include <QString>

#include <optional>

namespace caelidor {

struct TcpAddress {
    QString host;
    quint16 port = 0;
};

// True for any name that asks for a TCP link, well formed or not.
bool isTcpName(const QString& name);

// "tcp://HOST:PORT" with a port from 1 to 65535; HOST is a name, an IPv4 address or an
// IPv6 address in brackets. Empty when the name is not of that form.
std::optional<TcpAddress> parseTcpAddress(const QString& name);

// Resolves and connects, non-blocking, within a few seconds, running the event loop
// meanwhile without user input (see the .cpp). Returns the connected non-blocking
// socket with no-delay and keep-alive set (a descriptor on Linux, a SOCKET on Windows).
// Throws PortOpenError with the system's error code, or
// ENXIO (Linux) / WSAHOST_NOT_FOUND (Windows) when the host name is unknown.
qintptr connectTcp(const TcpAddress& address);

} // namespace caelidor
