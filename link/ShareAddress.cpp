/*
 * Turns the text that says where to share into a list of addresses, and decides by an allow-list
 * whether a peer may connect. parseShareAddresses splits the value at commas; parseItem reads each
 * piece, its place through parseTcp or parsePty, then its options through parseOptions. These
 * helpers hand a problem back as text, and the first one empties the result, so a caller gets the
 * complete list or an error. For a peer, peerAddress brings the numeric text to one binary form,
 * which admits compares with the parsed networks. No state is kept between calls.
 */
#include "link/ShareAddress.h"

#include <QDir>

#include "InetText.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace caelidor {

namespace {

// The schemes, the options and "local" are matched without regard to case. The sizes of the first
// three also say how much to cut off before the rest is read.
constexpr QStringView kTcp = u"tcp://";
constexpr QStringView kPty = u"pty:";
constexpr QStringView kAllow = u"allow=";
constexpr QStringView kReadOnly = u"read-only";
const QString kLoopback = QStringLiteral("127.0.0.1");
constexpr QStringView kLocal = u"local";
// "local" and 127.0.0.0/8 name this computer: the IPv4 loopback network, and ::1 with it.
const AllowedNetwork kThisComputer = {PeerAddress{false, {127}}, 8, false};

// Whether an entry of the list is this computer's loopback network, which ::1 is in too.
bool isThisComputer(const AllowedNetwork& network) {
    return !network.address.ipv6 && network.prefix == kThisComputer.prefix &&
           network.address == kThisComputer.address;
}

// Test problem before using address: when an option is refused, address already holds the place
// and the options read before it.
struct Item {
    ShareAddress address;
    QString problem; // empty when the address is good
};

Item failed(QString problem) {
    return {{}, std::move(problem)};
}

// Empty text passes, so callers test for that themselves. Only ASCII digits count, as portNumber
// subtracts u'0' from each.
bool allDigits(QStringView text) {
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

std::optional<std::uint16_t> portNumber(QStringView text) {
    // At most five digits keep value at 99999 or below, so it cannot overflow before the range
    // check. Leading zeros use up digits: "04030" is 4030, "004030" is refused.
    if (text.isEmpty() || text.size() > 5 || !allDigits(text)) return std::nullopt;
    int value = 0;
    for (QChar c : text)
        value = value * 10 + (c.unicode() - u'0');
    if (value < 1 || value > 65535) return std::nullopt;
    return std::uint16_t(value);
}

bool isAddressOf(int family, QStringView text) {
    // Room for either family: inet_pton writes 4 bytes for IPv4 and 16 for IPv6. Only its verdict
    // is used.
    unsigned char buffer[16];
    return ::inet_pton(family, text.toLatin1().constData(), buffer) == 1;
}

// A name as the resolver takes it: dot-separated labels of letters, digits and inner
// hyphens.
bool isHostName(QStringView name) {
    if (name.isEmpty() || name.size() > 253) return false;
    // split keeps empty parts, so "a..b" and "host." each give an empty label and are refused.
    for (QStringView label : name.split(u'.')) {
        if (label.isEmpty() || label.size() > 63) return false;
        if (label.front() == u'-' || label.back() == u'-') return false;
        for (QChar c : label)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-') return false;
    }
    return true;
}

bool digitsAndDots(QStringView text) {
    for (QChar c : text)
        if ((c < u'0' || c > u'9') && c != u'.') return false;
    return true;
}

Item parseTcp(QStringView rest) {
    QStringView host;
    QStringView port;
    bool bracketed = false;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0) return failed(QStringLiteral("IPv6 address without its closing \"]\""));
        // In "[::1]:4030" close is 4: host is the three characters from 1, "::1", and after is
        // ":4030".
        host = rest.sliced(1, close - 1);
        const QStringView after = rest.sliced(close + 1);
        if (!after.startsWith(u':')) return failed(QStringLiteral("port missing after \"]\""));
        port = after.sliced(1);
        bracketed = true;
    } else {
        // Taking the last colon splits a bare "::1:4030" into "::1" and "4030", so it gets the
        // hint about brackets below instead of a complaint about its port.
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon < 0) {
            // tcp://PORT; anything else without a colon is a host without its port
            if (!allDigits(rest)) return failed(QStringLiteral("port missing"));
            port = rest;
        } else {
            host = rest.first(colon);
            port = rest.sliced(colon + 1);
        }
    }
    if (port.isEmpty()) return failed(QStringLiteral("port missing"));
    const auto number = portNumber(port);
    if (!number) return failed(QStringLiteral("port must be 1-65535"));

    ShareAddress address;
    address.kind = ShareAddress::Kind::Tcp;
    address.port = *number;
    if (bracketed) {
        if (!isAddressOf(AF_INET6, host)) return failed(QStringLiteral("not an IPv6 address"));
        address.host = host.toString();
    } else if (host.isEmpty()) {
        address.host = kLoopback;
    } else if (host.contains(u':')) {
        return failed(QStringLiteral("an IPv6 address goes in brackets: tcp://[ADDRESS]:PORT"));
    } else if (digitsAndDots(host)) {
        if (!isAddressOf(AF_INET, host)) return failed(QStringLiteral("not an IPv4 address"));
        address.host = host.toString();
    } else if (isHostName(host)) {
        address.host = host.toString();
    } else {
        return failed(QStringLiteral("not a host name"));
    }
    return {address, {}};
}

// Judges the text alone; whether the folder exists or the place is free is not looked at here. An
// empty path fails the first test.
Item parsePty(QStringView path) {
    if (!path.startsWith(u'/')) return failed(QStringLiteral("path must be absolute"));
    if (path.endsWith(u'/')) return failed(QStringLiteral("path names a folder, not a link"));
    ShareAddress address;
    address.kind = ShareAddress::Kind::Pty;
    address.path = path.toString();
    return {address, {}};
}

QString networkText(const PeerAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(address.ipv6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
    return QString::fromLatin1(text);
}

// One entry of an allow-list: ["!"]ADDRESS[/BITS], an IPv6 address with or without
// its brackets. The problem, or nothing.
QString parseNetwork(QStringView entry, AllowedNetwork* network) {
    // Built before the "!" is cut off, so the message shows the entry as written. Further text is
    // joined with +, because arg() would also fill in a "%1" typed in the entry.
    const QString quoted = QStringLiteral("allow-list entry \"%1\": ").arg(entry);
    network->shutOut = entry.startsWith(u'!');
    if (network->shutOut) entry = entry.sliced(1);
    QStringView address = entry;
    QStringView bits;
    const qsizetype slash = entry.indexOf(u'/');
    if (slash >= 0) {
        address = entry.first(slash);
        bits = entry.sliced(slash + 1);
    }
    if (address.size() >= 2 && address.startsWith(u'[') && address.endsWith(u']'))
        address = address.sliced(1, address.size() - 2);
    // This computer, both loopbacks (see kThisComputer).
    if (address.compare(kLocal, Qt::CaseInsensitive) == 0) {
        if (slash >= 0) return quoted + QStringLiteral("\"local\" takes no prefix");
        network->address = kThisComputer.address;
        network->prefix = kThisComputer.prefix;
        return {};
    }
    const auto parsed = peerAddress(address);
    if (!parsed)
        return quoted + QStringLiteral("not an IPv4 or IPv6 address (names are not taken)");
    network->address = *parsed;
    // An IPv4-mapped IPv6 network (::ffff:10.0.0.0/104) is the IPv4 one it maps.
    const int mapped = !parsed->ipv6 && address.contains(u':') ? 96 : 0;
    const int widest = parsed->ipv6 ? 128 : 32;
    network->prefix = widest;
    if (slash >= 0) {
        const int given = bits.size() <= 3 && allDigits(bits) ? bits.toInt() : -1;
        if (bits.isEmpty() || given < mapped || given > widest + mapped)
            return quoted + QStringLiteral("prefix must be %1-%2").arg(mapped).arg(widest + mapped);
        network->prefix = given - mapped;
    }
    // A network written with host bits is most likely a typing slip: say what it means.
    PeerAddress masked = *parsed;
    for (int bit = network->prefix; bit < widest; ++bit)
        masked.bytes[std::size_t(bit / 8)] &= std::uint8_t(~(0x80u >> (bit % 8)));
    if (masked != *parsed)
        return quoted + QStringLiteral("bits set past the /%1: the network is %2/%1")
                            .arg(network->prefix)
                            .arg(networkText(masked));
    return {};
}

// What follows the "?": options joined by "&". The problem, or nothing.
QString parseOptions(QStringView text, ShareAddress* address) {
    if (text.isEmpty()) return QStringLiteral("nothing after \"?\"");
    bool allowGiven = false;
    for (QStringView option : text.split(u'&')) {
        if (option.isEmpty()) return QStringLiteral("empty option between \"&\"");
        if (option.compare(kReadOnly, Qt::CaseInsensitive) == 0) {
            // The field itself remembers an earlier "read-only", which relies on address arriving
            // with it false, as parseTcp and parsePty leave it.
            if (address->readOnly) return QStringLiteral("\"read-only\" given twice");
            address->readOnly = true;
        } else if (option.startsWith(kAllow, Qt::CaseInsensitive)) {
            if (address->kind == ShareAddress::Kind::Pty)
                return QStringLiteral("allow= is for tcp:// addresses");
            if (allowGiven) return QStringLiteral("\"allow=\" given twice");
            allowGiven = true;
            const QStringView list = option.sliced(kAllow.size());
            if (list.isEmpty()) return QStringLiteral("allow= names no address");
            // Networks cannot be joined by a comma: parseShareAddresses has already split the
            // whole value there.
            for (QStringView entry : list.split(u'+')) {
                if (entry.isEmpty()) return QStringLiteral("empty entry in allow=");
                AllowedNetwork network;
                if (QString problem = parseNetwork(entry, &network); !problem.isEmpty())
                    return problem;
                address->allow.push_back(network);
            }
        } else {
            return QStringLiteral("unknown option \"%1\": use allow=NET+NET... or read-only")
                .arg(option);
        }
    }
    return {};
}

Item parseItem(QStringView item) {
    // A "?" starts the options: it is in no host, port or sensible link path.
    const qsizetype question = item.indexOf(u'?');
    const QStringView place = question < 0 ? item : item.first(question);
    Item parsed;
    if (place.startsWith(kTcp, Qt::CaseInsensitive))
        parsed = parseTcp(place.sliced(kTcp.size()));
    else if (place.startsWith(kPty, Qt::CaseInsensitive))
        parsed = parsePty(place.sliced(kPty.size()));
    else
        return failed(QStringLiteral("not an address: use tcp://HOST:PORT or pty:PATH"));
    // Options are read only after a good place: parseOptions needs the kind already set, and the
    // place's own problem must not be overwritten.
    if (parsed.problem.isEmpty() && question >= 0)
        parsed.problem = parseOptions(item.sliced(question + 1), &parsed.address);
    return parsed;
}

// Two spellings of one place are one address: names without regard to case, addresses
// in their binary form, paths cleaned of doubled separators and dot folders.
QString sameKey(const ShareAddress& a) {
    // cleanPath works on the text alone: "/tmp//a" and "/tmp/x/../a" both become "/tmp/a", but
    // paths that meet only through a symbolic link stay different.
    if (a.kind == ShareAddress::Kind::Pty) return QStringLiteral("pty:") + QDir::cleanPath(a.path);
    QString host = a.host.toLower();
    for (int family : {AF_INET, AF_INET6}) {
        unsigned char buffer[16];
        char text[INET6_ADDRSTRLEN];
        if (::inet_pton(family, a.host.toLatin1().constData(), buffer) == 1 &&
            ::inet_ntop(family, buffer, text, sizeof text))
            host = QString::fromLatin1(text);
    }
    // Options are not in the key: the same host and port with another allow-list is still a
    // repeat.
    return QStringLiteral("tcp:%1|%2").arg(host).arg(a.port);
}

} // namespace

std::optional<PeerAddress> peerAddress(QStringView text) {
    // A link-local peer comes with its scope ("fe80::1%eth0"): the interface it came
    // through, which inet_pton refuses and no allow-list names.
    const qsizetype scope = text.indexOf(u'%');
    const bool scoped = scope >= 0;
    if (scoped) {
        const QStringView id = text.sliced(scope + 1);
        if (id.isEmpty() || id.contains(u'%')) return std::nullopt;
        text = text.first(scope);
    }
    const QByteArray latin = text.toLatin1();
    PeerAddress address;
    // Fills bytes 0-3 and leaves the others zero, which matters because operator== compares all
    // 16.
    if (::inet_pton(AF_INET, latin.constData(), address.bytes.data()) == 1) {
        if (scoped) return std::nullopt;
        return address;
    }
    if (::inet_pton(AF_INET6, latin.constData(), address.bytes.data()) != 1) return std::nullopt;
    static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(std::begin(kMapped), std::end(kMapped), address.bytes.begin())) {
        std::copy_n(address.bytes.begin() + 12, 4, address.bytes.begin());
        std::fill(address.bytes.begin() + 4, address.bytes.end(), 0);
        return address;
    }
    address.ipv6 = true;
    return address;
}

bool isLoopback(const PeerAddress& peer) {
    if (!peer.ipv6) return peer.bytes[0] == 127;
    static constexpr std::array<std::uint8_t, 16> kOne = {0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0, 1};
    return peer.bytes == kOne;
}

bool admits(const std::vector<AllowedNetwork>& allow, const PeerAddress& peer) {
    const auto holds = [&peer](const AllowedNetwork& network) {
        // ::1 is in this computer's loopback network too, at that network's length.
        if (network.address.ipv6 != peer.ipv6) return isThisComputer(network) && isLoopback(peer);
        // A prefix of 0 compares nothing and holds every peer of its family. It must not exceed
        // 128, or the index would leave the array; parseNetwork keeps it to 32 for IPv4 and 128
        // for IPv6.
        for (int bit = 0; bit < network.prefix; ++bit) {
            const std::uint8_t mask = std::uint8_t(0x80u >> (bit % 8));
            const std::size_t at = std::size_t(bit / 8);
            if ((network.address.bytes[at] & mask) != (peer.bytes[at] & mask)) return false;
        }
        return true;
    };
    const AllowedNetwork* best = nullptr;
    for (const AllowedNetwork& network : allow) {
        if (!holds(network)) continue;
        if (!best || network.prefix > best->prefix ||
            (network.prefix == best->prefix && network.shutOut))
            best = &network;
    }
    // A list holding only "!local" therefore admits nobody: loopback is shut out here, and other
    // peers fail the test below.
    if (best) return !best->shutOut;
    return isLoopback(peer);
}

ShareAddresses parseShareAddresses(QStringView value, QStringView source) {
    ShareAddresses result;
    // A blank value means no share and is no error: ok() is true with no addresses.
    if (value.trimmed().isEmpty()) return result;
    std::vector<QString> keys;
    for (QStringView raw : value.split(u',')) {
        const QStringView item = raw.trimmed();
        // A comma at the start or end of the value also leaves an empty item and ends here.
        if (item.isEmpty()) {
            result.addresses.clear();
            result.error = QStringLiteral("%1: empty address between commas").arg(source);
            return result;
        }
        Item parsed = parseItem(item);
        if (parsed.problem.isEmpty()) {
            const QString key = sameKey(parsed.address);
            if (std::find(keys.begin(), keys.end(), key) != keys.end())
                parsed.problem = QStringLiteral("given twice");
            keys.push_back(key);
        }
        if (!parsed.problem.isEmpty()) {
            result.addresses.clear();
            // One arg() call fills in all three, so a "%3" typed in the item is not itself
            // replaced.
            result.error = QStringLiteral("%1: \"%2\": %3").arg(source, item, parsed.problem);
            return result;
        }
        result.addresses.push_back(parsed.address);
    }
    return result;
}

// Gives the place only; the allow-list and read-only are left out.
QString shareAddressText(const ShareAddress& address) {
    if (address.kind == ShareAddress::Kind::Pty) return QStringLiteral("pty:") + address.path;
    const QString host =
        address.host.contains(u':') ? QStringLiteral("[%1]").arg(address.host) : address.host;
    return QStringLiteral("tcp://%1:%2").arg(host).arg(address.port);
}

} // namespace caelidor
