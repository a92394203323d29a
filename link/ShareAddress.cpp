#include "link/ShareAddress.h"

#include <QDir>

#include <arpa/inet.h>

#include <algorithm>
#include <optional>

namespace caelidor {

namespace {

constexpr QStringView kTcp = u"tcp://";
constexpr QStringView kPty = u"pty:";
const QString kLoopback = QStringLiteral("127.0.0.1");

struct Item {
    ShareAddress address;
    QString problem; // empty when the address is good
};

Item failed(QString problem) {
    return {{}, std::move(problem)};
}

bool allDigits(QStringView text) {
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

std::optional<std::uint16_t> portNumber(QStringView text) {
    if (text.isEmpty() || text.size() > 5 || !allDigits(text)) return std::nullopt;
    int value = 0;
    for (QChar c : text)
        value = value * 10 + (c.unicode() - u'0');
    if (value < 1 || value > 65535) return std::nullopt;
    return std::uint16_t(value);
}

bool isAddressOf(int family, QStringView text) {
    unsigned char buffer[16];
    return ::inet_pton(family, text.toLatin1().constData(), buffer) == 1;
}

// A name as the resolver takes it: dot-separated labels of letters, digits and inner
// hyphens.
bool isHostName(QStringView name) {
    if (name.isEmpty() || name.size() > 253) return false;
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
        host = rest.sliced(1, close - 1);
        const QStringView after = rest.sliced(close + 1);
        if (!after.startsWith(u':')) return failed(QStringLiteral("port missing after \"]\""));
        port = after.sliced(1);
        bracketed = true;
    } else {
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

Item parsePty(QStringView path) {
    if (!path.startsWith(u'/')) return failed(QStringLiteral("path must be absolute"));
    if (path.endsWith(u'/')) return failed(QStringLiteral("path names a folder, not a link"));
    ShareAddress address;
    address.kind = ShareAddress::Kind::Pty;
    address.path = path.toString();
    return {address, {}};
}

Item parseItem(QStringView item) {
    if (item.startsWith(kTcp, Qt::CaseInsensitive)) return parseTcp(item.sliced(kTcp.size()));
    if (item.startsWith(kPty, Qt::CaseInsensitive)) return parsePty(item.sliced(kPty.size()));
    return failed(QStringLiteral("not an address: use tcp://HOST:PORT or pty:PATH"));
}

// Two spellings of one place are one address: names without regard to case, addresses
// in their binary form, paths cleaned of doubled separators and dot folders.
QString sameKey(const ShareAddress& a) {
    if (a.kind == ShareAddress::Kind::Pty) return QStringLiteral("pty:") + QDir::cleanPath(a.path);
    QString host = a.host.toLower();
    for (int family : {AF_INET, AF_INET6}) {
        unsigned char buffer[16];
        char text[INET6_ADDRSTRLEN];
        if (::inet_pton(family, a.host.toLatin1().constData(), buffer) == 1 &&
            ::inet_ntop(family, buffer, text, sizeof text))
            host = QString::fromLatin1(text);
    }
    return QStringLiteral("tcp:%1|%2").arg(host).arg(a.port);
}

} // namespace

ShareAddresses parseShareAddresses(QStringView value, QStringView source) {
    ShareAddresses result;
    if (value.trimmed().isEmpty()) return result;
    std::vector<QString> keys;
    for (QStringView raw : value.split(u',')) {
        const QStringView item = raw.trimmed();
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
            result.error = QStringLiteral("%1: \"%2\": %3").arg(source, item, parsed.problem);
            return result;
        }
        result.addresses.push_back(parsed.address);
    }
    return result;
}

QString shareAddressText(const ShareAddress& address) {
    if (address.kind == ShareAddress::Kind::Pty) return QStringLiteral("pty:") + address.path;
    const QString host =
        address.host.contains(u':') ? QStringLiteral("[%1]").arg(address.host) : address.host;
    return QStringLiteral("tcp://%1:%2").arg(host).arg(address.port);
}

} // namespace caelidor
