// On Windows the fixtures' handles are sockets, which the tests built there never work
// directly: only the C library's clock is needed.
#pragma once

#include <time.h>

// What the tests send the simulator to end it at once, as on Linux.
#include <csignal>
#ifndef SIGKILL
#define SIGKILL 9
#endif
