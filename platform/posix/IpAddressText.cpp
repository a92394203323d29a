/*
 * Converts IP addresses between text and network-order bytes through the system's calls; bytes
 * must hold 4 for IPv4, 16 for IPv6.
 */
#include "platform/IpAddressText.h"

#include <arpa/inet.h>

namespace caelidor {

bool ipAddressFromText(bool ipv6, const char* text, std::uint8_t* bytes) {
    return ::inet_pton(ipv6 ? AF_INET6 : AF_INET, text, bytes) == 1;
}

std::string ipAddressText(bool ipv6, const std::uint8_t* bytes) {
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, text, sizeof text)) return {};
    return text;
}

} // namespace caelidor
