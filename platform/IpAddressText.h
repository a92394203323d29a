// Numeric IP addresses to and from text, as the system's resolver library writes them
// (inet_pton/inet_ntop: <arpa/inet.h> on Linux, <ws2tcpip.h> on Windows).
#pragma once

#include <cstdint>
#include <string>

namespace caelidor {

// Fills bytes (4 for IPv4, 16 for IPv6) from a numeric address; false when text is not one.
bool ipAddressFromText(bool ipv6, const char* text, std::uint8_t* bytes);
// The usual text of the address in bytes (4 or 16 of them).
std::string ipAddressText(bool ipv6, const std::uint8_t* bytes);

} // namespace caelidor
