// The "tcp://HOST:PORT" names, the same on every system.
#include "platform/TcpLink.h"

#include <algorithm>

namespace caelidor {

namespace {

constexpr QLatin1StringView kScheme("tcp://");
constexpr int kMaxPortDigits = 5;

} // namespace

bool isTcpName(const QString& name) {
    return name.startsWith(kScheme, Qt::CaseInsensitive);
}

std::optional<TcpAddress> parseTcpAddress(const QString& name) {
    if (!isTcpName(name)) return std::nullopt;
    const QString rest = name.mid(kScheme.size());
    // The last colon splits, since an IPv6 host has its own: "[::1]:4030" gives "[::1]" and
    // "4030".
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return std::nullopt;
    QString host = rest.left(colon);
    const QString digits = rest.mid(colon + 1);

    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')))
        return std::nullopt; // an IPv6 address needs its brackets
    // Runs after the outer brackets are off, so "[]" is refused as empty and "[host" for its stray
    // bracket.
    const bool hostOk = !host.isEmpty() && std::none_of(host.begin(), host.end(), [](QChar c) {
        return c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('[') ||
               c == QLatin1Char(']') || c == QLatin1Char('@');
    });
    // toUInt alone would let a sign or spaces through. Leading zeros count towards the five
    // digits: "00080" is port 80, "000080" is refused.
    const bool digitsOk = !digits.isEmpty() && digits.size() <= kMaxPortDigits &&
                          std::all_of(digits.begin(), digits.end(), [](QChar c) {
                              return c >= QLatin1Char('0') && c <= QLatin1Char('9');
                          });
    if (!hostOk || !digitsOk) return std::nullopt;
    const uint port = digits.toUInt();
    // Five digits reach 99999; without this check 65536 would wrap to 0 in the quint16.
    if (port == 0 || port > 65535) return std::nullopt;
    return TcpAddress{host, quint16(port)};
}

} // namespace caelidor
