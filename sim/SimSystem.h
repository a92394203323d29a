// What the simulator needs of the system: its stop requests, the pseudo-terminal, the
// TCP listener and its one client, and one wait for all of them. One file per system
// (sim/posix/, sim/windows/), chosen by the build; the simulator's loop never asks which.
#pragma once

#include "sim/Options.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace caelidor::sim {

// A descriptor on Linux, a SOCKET on Windows.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Makes the stop requests (SIGTERM, SIGINT, SIGHUP; Ctrl+C, Ctrl+Break, the console
// closed) wake waitFor() instead of ending the process, and starts what sockets need.
// False with *problem when it could not.
bool startSystem(std::string* problem);
void stopSystem();

// Why there is no pseudo-terminal to serve on, or nothing when there is one.
std::optional<std::string> whyNoTerminals();

struct Terminal {
    Handle master = kNoHandle;
    Handle slave = kNoHandle; // held open so the master never sees a hang-up between clients
    std::string path;
};
// A raw 9600 8N1 terminal, its master non-blocking. False with *problem.
bool openTerminal(Terminal& t, std::string* problem);
void closeTerminal(Terminal& t);
// A symbolic link to the terminal; false after saying why on standard error.
bool makeLink(const std::string& link, const std::string& target);
// Removes the link if it still points at target.
void removeLink(const std::string& link, const std::string& target);

// Listens (non-blocking) on the first address the host resolves to; *shown is the
// address as clients would name it ("tcp://127.0.0.1:4030"). kNoHandle after saying why
// on standard error.
Handle listenTcp(const ListenAddress& where, std::string* shown);
// For listenTcp: the numeric host and port of the address listened on as clients name it.
std::string clientAddress(const std::string& host, const std::string& service, bool ipv6);
// The next waiting connection, non-blocking and without delay on small writes, or
// kNoHandle when none waits.
Handle acceptClient(Handle listener);
void closeHandle(Handle handle);

enum class Io {
    Done,       // *count bytes moved (at least one)
    WouldBlock, // nothing now
    Ended,      // the peer closed (reads only)
    Failed,     // the line or connection failed
};
Io readSome(Handle handle, char* buffer, std::size_t size, std::size_t* count);
Io writeSome(Handle handle, const char* bytes, std::size_t size, std::size_t* count);

struct Ready {
    bool line = false;         // bytes, an end or an error on the line
    bool lineWritable = false; // room again after a write would have blocked
    bool client = false;       // a connection waits on the listener
    bool stop = false;         // a stop was asked for
    bool failed = false;       // the wait itself failed (said on standard error)
};
// Sleeps until one of them is ready or timeoutMs passes (-1: no time limit). Missing
// handles are kNoHandle.
Ready waitFor(Handle line, bool wantWrite, Handle listener, int timeoutMs);

} // namespace caelidor::sim
