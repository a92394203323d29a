// The system headers the Linux tests use with the fixtures' descriptors (a pty's master,
// a loopback socket): brought in with tests/support/FakePty.h and Helpers.h.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
