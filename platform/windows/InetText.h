// IP addresses as text and back (inet_pton, inet_ntop, AF_INET, AF_INET6): Winsock's
// header, for the pure files that parse addresses (they need no WSAStartup). Found through
// the include path the build sets for this system.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
