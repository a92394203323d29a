// What the system files of the share's sockets (posix/ShareSocket.cpp,
// windows/ShareSocket.cpp) take from platform/ShareSocket.cpp.
#pragma once

#include "platform/ShareSocket.h"

namespace caelidor::shareSocket {

// "127.0.0.1:4030", "[::1]:4030": the numeric host and service of an address.
QString addressText(const QString& host, const QString& service, bool ipv6);
// The end of listenAll: *out = made when none failed (failure 0) and one listens at least;
// otherwise closes those that listen and says why in *problem: failure, or noAddress
// (the system's "address not available") when nothing failed.
bool keepListening(std::vector<Listening>& made, int failure, int noAddress,
                   std::vector<Listening>* out, QString* problem);

} // namespace caelidor::shareSocket
