// The simulator's system parts on Windows: Winsock and WSAPoll. Windows has no
// pseudo-terminals, so the simulator serves on TCP only; a stop asked for at the console
// wakes the wait through a loopback datagram.
#include "sim/SimSystem.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace caelidor::sim {

namespace {

// The wait's wake-up: a UDP socket on the loopback, and the one that writes to it.
SOCKET wakeReceiver = INVALID_SOCKET;
// Both ends live from startSystem to stopSystem. The console handler writes to the sender and
// waitFor polls the receiver, so they are the only state the two threads share.
SOCKET wakeSender = INVALID_SOCKET;

// Handle is the type the rest of the simulator passes around; each Winsock call here goes through
// this cast to get its SOCKET back.
SOCKET sock(Handle h) {
    return static_cast<SOCKET>(h);
}

// Turns a Windows or Winsock error number into one line that can end a message. The system's text
// comes with a full stop and a line break, which are trimmed: on an English system code 5 gives
// "Access is denied (5)". A code the system has no text for gives "error (N)", so the number is
// kept either way.
std::string errorText(int code) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text itself and stores its address through the
    // pointer, hence the cast of a char** to char*. That memory has to go back through LocalFree.
    // IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are given for
    // them.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, DWORD(code), 0, reinterpret_cast<char*>(&text), 0,
                                   nullptr);
    std::string s = n && text ? std::string(text, n) : std::string();
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.'))
        s.pop_back();
    return (s.empty() ? "error" : s) + " (" + std::to_string(code) + ")";
}

// Windows calls this on a thread of its own, while the main loop may be blocked in waitFor. It
// therefore does no more than send a byte, and the loop learns of the stop as an ordinary readable
// socket. Returning TRUE marks the event as handled, so that Ctrl+C does not end the process at
// once.
BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        const char c = 0;
        // The byte's value carries nothing; its arrival is the signal.
        send(wakeSender, &c, 1, 0);
        // Windows ends the process once this returns from a close: the loop has a
        // moment to leave first.
        if (event == CTRL_CLOSE_EVENT) Sleep(500);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

bool setNonBlocking(SOCKET s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

} // namespace

// Has to succeed before any other socket call here, since Winsock refuses work until WSAStartup
// has run. On failure it returns false with the reason in *problem, which must not be null.
bool startSystem(std::string* problem) {
    WSADATA data;
    if (const int rc = WSAStartup(MAKEWORD(2, 2), &data); rc != 0) {
        *problem = "sockets: " + errorText(rc);
        return false;
    }
    wakeReceiver = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    wakeSender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // The port is left at zero, so bind picks a free one. getsockname then writes that port back
    // into the same structure, and connect aims the sender at it. The order of the calls in the
    // condition below is therefore fixed.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Goes in as the room available and comes back as the length of the address written.
    int size = sizeof a;
    if (wakeReceiver == INVALID_SOCKET || wakeSender == INVALID_SOCKET ||
        bind(wakeReceiver, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(wakeReceiver, reinterpret_cast<sockaddr*>(&a), &size) != 0 ||
        connect(wakeSender, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        !setNonBlocking(wakeReceiver)) {
        *problem = "stop requests: " + errorText(WSAGetLastError());
        return false;
    }
    // Registered last, once the sender is connected, so that an event can't arrive before there is
    // a socket to signal through.
    if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
        *problem = "stop requests: " + errorText(int(GetLastError()));
        return false;
    }
    return true;
}

// Undoes startSystem in reverse. The handler goes first, so that later console events are not sent
// to a closed socket, and WSACleanup goes last because closesocket still needs Winsock.
void stopSystem() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    closesocket(wakeSender);
    closesocket(wakeReceiver);
    WSACleanup();
}

// Always holds a text on Windows, which is why openTerminal and makeLink dereference it without a
// check.
std::optional<std::string> whyNoTerminals() {
    return "Windows has no pseudo-terminals: serve on TCP with --tcp [HOST:]PORT";
}

bool openTerminal(Terminal&, std::string* problem) {
    *problem = *whyNoTerminals();
    return false;
}

void closeTerminal(Terminal&) {}

bool makeLink(const std::string&, const std::string&) {
    std::fprintf(stderr, "caelidor-sim: %s\n", whyNoTerminals()->c_str());
    return false;
}

void removeLink(const std::string&, const std::string&) {}

// Opens a non-blocking listener on the first resolved address that accepts one, and writes the
// address really bound to *shown. Failures are printed to stderr and give kNoHandle, with *shown
// left untouched.
Handle listenTcp(const ListenAddress& where, std::string* shown) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(where.port);
    if (const int rc = getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        std::fprintf(stderr, "caelidor-sim: %s: %s\n", where.host.c_str(), errorText(rc).c_str());
        return kNoHandle;
    }
    SOCKET listener = INVALID_SOCKET;
    int err = 0;
    // A host name can resolve to several addresses, IPv6 and IPv4 among them. The loop stops at
    // the first that binds and listens; if none does, err holds the last failure for the message
    // below.
    for (const addrinfo* a = found; a && listener == INVALID_SOCKET; a = a->ai_next) {
        // The no-inherit flag keeps the listener out of child processes, where a copy of the
        // handle would hold the port open after this one is closed.
        listener = WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                              WSA_FLAG_NO_HANDLE_INHERIT);
        if (listener == INVALID_SOCKET) {
            err = WSAGetLastError();
            continue;
        }
        // Windows' SO_REUSEADDR would let another program take the port from under us;
        // a port in TIME_WAIT is free to bind there anyway.
        const BOOL on = TRUE;
        setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on);
        if (bind(listener, a->ai_addr, int(a->ai_addrlen)) != 0 || listen(listener, 4) != 0 ||
            !setNonBlocking(listener)) {
            // Read before closesocket, which may replace the last error with its own.
            err = WSAGetLastError();
            closesocket(listener);
            listener = INVALID_SOCKET;
        }
    }
    freeaddrinfo(found);
    if (listener == INVALID_SOCKET) {
        std::fprintf(stderr, "caelidor-sim: cannot listen on %s port %s: %s\n", where.host.c_str(),
                     port.c_str(), errorText(err).c_str());
        return kNoHandle;
    }
    // Asks the socket itself instead of repeating the request: with port 0 the system chooses the
    // port, and only getsockname tells which. sockaddr_storage has room for both IPv4 and IPv6.
    sockaddr_storage bound{};
    int length = sizeof bound;
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        std::fprintf(stderr, "caelidor-sim: listening address: %s\n",
                     errorText(WSAGetLastError()).c_str());
        closesocket(listener);
        return kNoHandle;
    }
    *shown = clientAddress(host, service, bound.ss_family == AF_INET6);
    return static_cast<Handle>(listener);
}

// Takes one waiting connection. As the listener does not block, kNoHandle also comes back when
// nobody is waiting, just as it does on an error.
Handle acceptClient(Handle listener) {
    for (;;) {
        const SOCKET client = accept(sock(listener), nullptr, nullptr);
        if (client == INVALID_SOCKET) {
            // A connection that was reset before it was taken is no reason to stop.
            if (WSAGetLastError() == WSAECONNRESET) continue;
            return kNoHandle;
        }
        // An accepted socket takes the listener's non-blocking mode; its handle is
        // kept from child processes as the listener's is.
        SetHandleInformation(reinterpret_cast<HANDLE>(client), HANDLE_FLAG_INHERIT, 0);
        setNonBlocking(client);
        const BOOL on = TRUE;
        // Small writes leave at once instead of being held back to be merged with later ones.
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                   sizeof on);
        return static_cast<Handle>(client);
    }
}

void closeHandle(Handle handle) {
    if (handle != kNoHandle) closesocket(sock(handle));
}

// *count is set only with Io::Done. Zero bytes from recv means the other side closed its sending
// half, so it is reported as Ended and not as an empty read.
Io readSome(Handle handle, char* buffer, std::size_t size, std::size_t* count) {
    const int n = recv(sock(handle), buffer, int(size), 0);
    if (n > 0) {
        *count = std::size_t(n);
        return Io::Done;
    }
    if (n == 0) return Io::Ended;
    return WSAGetLastError() == WSAEWOULDBLOCK ? Io::WouldBlock : Io::Failed;
}

// May take fewer bytes than offered: the caller has to go on from *count. WouldBlock means the
// send buffer is full, and waitFor with wantWrite tells when there is room again.
Io writeSome(Handle handle, const char* bytes, std::size_t size, std::size_t* count) {
    const int n = send(sock(handle), bytes, int(size), 0);
    if (n >= 0) {
        *count = std::size_t(n);
        return Io::Done;
    }
    return WSAGetLastError() == WSAEWOULDBLOCK ? Io::WouldBlock : Io::Failed;
}

// Waits for a stop, for the line or for a new client, whichever comes first. After a timeout no
// events are set, so none of the conditions tested below holds.
Ready waitFor(Handle line, bool wantWrite, Handle listener, int timeoutMs) {
    // WSAPoll takes only the handles there are.
    WSAPOLLFD fds[3];
    ULONG count = 0;
    int lineAt = -1;
    int listenerAt = -1;
    // The wake-up socket is always entry 0; the line and the listener get the next free places,
    // and an index of -1 records that one is absent.
    fds[count++] = {wakeReceiver, POLLRDNORM, 0};
    if (line != kNoHandle) {
        lineAt = int(count);
        // Writability is asked for only when there is something to send. An idle connection is
        // nearly always writable and would make each wait return at once.
        fds[count++] = {sock(line), short(POLLRDNORM | (wantWrite ? POLLWRNORM : 0)), 0};
    }
    if (listener != kNoHandle) {
        listenerAt = int(count);
        fds[count++] = {sock(listener), POLLRDNORM, 0};
    }
    Ready ready;
    if (WSAPoll(fds, count, timeoutMs) == SOCKET_ERROR) {
        std::fprintf(stderr, "caelidor-sim: poll: %s\n", errorText(WSAGetLastError()).c_str());
        ready.failed = true;
        return ready;
    }
    // The datagram is left unread, so the socket stays readable and later waits report the stop as
    // well.
    ready.stop = fds[0].revents & POLLRDNORM;
    if (lineAt >= 0) {
        // A hang-up or an error counts as readable, so that the caller goes on to readSome and
        // learns there how the connection ended.
        ready.line = fds[lineAt].revents & (POLLRDNORM | POLLHUP | POLLERR);
        ready.lineWritable = fds[lineAt].revents & POLLWRNORM;
    }
    if (listenerAt >= 0) ready.client = fds[listenerAt].revents & POLLRDNORM;
    return ready;
}

} // namespace caelidor::sim
