// IP addresses as text and back (inet_pton, inet_ntop, AF_INET, AF_INET6): the system's
// header, for the pure files that parse addresses. Found through the include path the
// build sets for this system.
#pragma once

#include <arpa/inet.h>
