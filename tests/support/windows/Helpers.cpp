/*
 * Finds a loopback port by binding to port 0 and reading back the system's choice.
 */
#include "tests/support/Helpers.h"

#include <winsock2.h>

quint16 freeLoopbackPort() {
    // Winsock must be started before the socket call; WSACleanup below balances it.
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    ::closesocket(s);
    ::WSACleanup();
    return ntohs(a.sin_port);
}
