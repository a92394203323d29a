// Where the shared hand control listens for other programs: the value of CAELIDOR_SHARE
// or of the settings' "Share" key, one or more addresses separated by commas.
//   tcp://HOST:PORT   raw TCP; HOST a name, an IPv4 address or a bracketed IPv6 address
//   tcp://PORT        the same on loopback (so does tcp://:PORT)
//   pty:PATH          a pseudo-terminal reached through a symbolic link at PATH (absolute)
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace caelidor {

// One place the share serves, as the parser gives it. The server also takes an empty host
// (127.0.0.1), an IPv6 host still in its brackets, and port 0 (any free port: see
// ShareServer::tcpPorts).
struct ShareAddress {
    enum class Kind { Tcp, Pty };
    Kind kind = Kind::Tcp;
    QString host;           // Tcp: a name or an address, IPv6 without its brackets
    std::uint16_t port = 0; // Tcp: 1-65535
    QString path;           // Pty: the link's absolute path
    friend bool operator==(const ShareAddress&, const ShareAddress&) = default;
};

struct ShareAddresses {
    std::vector<ShareAddress> addresses; // empty: no share
    QString error;                       // one line on the first bad address; then no addresses
    bool ok() const { return error.isEmpty(); }
};

// source names the value in the error text: "CAELIDOR_SHARE" or the settings key.
ShareAddresses parseShareAddresses(QStringView value, QStringView source = u"CAELIDOR_SHARE");

// The address written back as a user would give it, for log lines.
QString shareAddressText(const ShareAddress& address);

} // namespace caelidor
