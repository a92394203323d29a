// What the share's sockets do the same way on every system; the system calls are in the
// system's own file (posix/ShareSocket.cpp, windows/ShareSocket.cpp).
#include "platform/ShareSocket.h"

#include "platform/ShareSocketParts.h"

namespace caelidor::shareSocket {

namespace {

// Unread input makes a close reset a connection; taking it first lets the peer read a
// plain end of stream. 64 KiB: what a client may have in flight when let go; a flood
// beyond it is not worth the wait, and its peer then reads a reset.
constexpr qsizetype kMaxDrainBeforeClose = 64 * 1024;

} // namespace

QString addressText(const QString& host, const QString& service, bool ipv6) {
    return (ipv6 ? '[' + host + ']' : host) + ':' + service;
}

bool keepListening(std::vector<Listening>& made, int failure, int noAddress,
                   std::vector<Listening>* out, QString* problem) {
    if (failure != 0 || made.empty()) {
        for (const Listening& l : made)
            closeDescriptor(l.handle);
        *problem = errorText(failure ? failure : noAddress);
        return false;
    }
    *out = std::move(made);
    return true;
}

void closeConnection(ShareHandle handle) {
    char discard[4096];
    qsizetype n = 0;
    int code = 0;
    for (qsizetype taken = 0; taken < kMaxDrainBeforeClose; taken += n)
        if (readSome(handle, discard, sizeof discard, &n, &code) != Io::Done) break;
    closeDescriptor(handle);
}

} // namespace caelidor::shareSocket
