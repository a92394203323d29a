// Where the shared hand control listens for other programs: the value of CAELIDOR_SHARE
// or of the settings' "Share" key, one or more addresses separated by commas.
//   tcp://HOST:PORT   raw TCP; HOST a name, an IPv4 address or a bracketed IPv6 address
//   tcp://PORT        the same on loopback (so does tcp://:PORT)
//   pty:PATH          a pseudo-terminal reached through a symbolic link at PATH (absolute)
// Options follow a "?", joined by "&":
//   allow=NET+NET...  TCP only: who may connect; NET an IPv4 or IPv6 address, with an
//                     optional /BITS, or the word "local" (this computer: 127.0.0.0/8
//                     and ::1), or "!" and one to shut out
//   read-only         its programs may only read (see onlyReads in link/FrameTable)
// e.g. tcp://0.0.0.0:4030?allow=192.168.1.0/24+fd00::/8&read-only
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace caelidor {

// An address of a peer: IPv4 in the first four bytes, an IPv4-mapped IPv6 address
// (::ffff:a.b.c.d, as a dual-stack listener sees an IPv4 peer) taken as the IPv4 one.
struct PeerAddress {
    bool ipv6 = false;
    std::array<std::uint8_t, 16> bytes{};
    friend bool operator==(const PeerAddress&, const PeerAddress&) = default;
};

// A network of an allow-list: the first prefix bits of address.
struct AllowedNetwork {
    PeerAddress address;
    int prefix = 0;
    bool shutOut = false; // written with "!" in front
    friend bool operator==(const AllowedNetwork&, const AllowedNetwork&) = default;
};

// A numeric IPv4 or IPv6 address, without brackets; nothing for anything else. An IPv6
// peer's scope ("%eth0", "%2") is left out: it names an interface, not the peer.
std::optional<PeerAddress> peerAddress(QStringView text);
// 127.0.0.0/8 and ::1: this computer's own.
bool isLoopback(const PeerAddress& peer);
// The longest network of the list that holds the peer decides (a "!" one shuts it out;
// at the same length "!" wins). 127.0.0.0/8 ("local") holds ::1 as well, at length 8, so
// that shutting out this computer shuts out both loopbacks. A peer no network holds is
// let in only when it is this computer's own: loopback is allowed unless the list says
// otherwise.
bool admits(const std::vector<AllowedNetwork>& allow, const PeerAddress& peer);

// One place the share serves, as the parser gives it. The server also takes an empty host
// (127.0.0.1), an IPv6 host still in its brackets, and port 0 (any free port: see
// ShareServer::tcpPorts).
struct ShareAddress {
    enum class Kind { Tcp, Pty };
    Kind kind = Kind::Tcp;
    QString host;                      // Tcp: a name or an address, IPv6 without its brackets
    std::uint16_t port = 0;            // Tcp: 1-65535
    QString path;                      // Pty: the link's absolute path
    std::vector<AllowedNetwork> allow; // Tcp: empty when no allow-list is given
    bool readOnly = false;

    static ShareAddress tcp(QString host, std::uint16_t port) {
        ShareAddress a;
        a.host = std::move(host);
        a.port = port;
        return a;
    }
    static ShareAddress pty(QString path) {
        ShareAddress a;
        a.kind = Kind::Pty;
        a.path = std::move(path);
        return a;
    }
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
