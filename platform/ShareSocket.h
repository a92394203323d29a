// What the share needs of the system's sockets: listening, taking connections, reading
// and writing without blocking, closing so the peer reads a plain end, and seeing a peer
// leave while its bytes are not being taken. One file per system (platform/posix/,
// platform/windows/); share/ShareTcpListener and share/ShareChannel call only these.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QSocketNotifier;

namespace caelidor {

// A descriptor on Linux (a socket or a pty's master), a SOCKET on Windows; what
// QSocketNotifier takes on both.
using ShareHandle = qintptr;
inline constexpr ShareHandle kNoShareHandle = -1;

namespace shareSocket {

// The system's text for one of its error codes (errno, or a Winsock code).
QString errorText(int code);

struct Listening {
    ShareHandle handle;
    QString local; // "127.0.0.1:4030", "[::1]:4030"
};
// Listens (non-blocking, kept from child processes) on every address host gives, all on
// one port: port, or when it is 0 the one the system chose for the first. A family the
// machine lacks, or an address it does not have, is no failure while another works.
// False with *problem (the system's own words, without the address) when none listens;
// then nothing is open. *port is the port listened on.
bool listenAll(const QString& host, quint16* port, int backlog, std::vector<Listening>* out,
               QString* problem);

enum class Accept {
    Taken,   // *handle and *peer set
    None,    // nothing waits
    Failed,  // cannot take one now (out of descriptors): *code; try again a little later
};
// One waiting connection, non-blocking and kept from child processes. *peer: the
// address as the log shows it ("127.0.0.1:40522"); *peerHost: its host alone.
Accept acceptOne(ShareHandle listener, ShareHandle* handle, QString* peer, QString* peerHost,
                 int* code);

// Small writes go at once (TCP_NODELAY).
void sendAtOnce(ShareHandle handle);
// The system gives up on a peer silent for idleSeconds after count probes intervalSeconds
// apart, and on one whose sent bytes stay unacknowledged for userTimeoutMs. False with
// *code when it cannot be told.
bool watchForDeadPeer(ShareHandle handle, int idleSeconds, int intervalSeconds, int count,
                      int userTimeoutMs, int* code);

enum class Io { Done, WouldBlock, Ended, Failed };
// Reads a connection or a pty's master: Done with *count bytes, Ended at an end of stream
// (*code 0), Failed with *code.
Io readSome(ShareHandle handle, char* buffer, qsizetype size, qsizetype* count, int* code);
// Writes without ever raising SIGPIPE: Done with *count bytes (maybe 0), Failed with *code.
Io writeSome(ShareHandle handle, bool socket, const char* bytes, qsizetype size,
             qsizetype* count, int* code);
// A connection: what it sent and nobody read (up to a limit) is taken first, so that its
// peer reads a plain end of stream, not a reset.
void closeConnection(ShareHandle handle);
// A pty's master.
void closeDescriptor(ShareHandle handle);

// Whether the peer has already left (an end of stream, a reset; for a pty, nobody holds its
// slave), seen without taking any of its bytes where the system allows.
bool peerHasLeft(ShareHandle handle, bool pty);

// Sees a client leave while its bytes are not being taken (its reading paused): departed
// runs from context's event loop, once, with the error code (0 for a plain end of stream),
// and may destroy the watch. Where the system tells of an end only behind the bytes before
// it (Windows), the watch turns the channel's reader on and reads them into held (at most
// maxHeld bytes, past which it stops watching); the channel gives them out once resumed.
// The watch leaves reader off when it goes.
class DepartureWatch {
public:
    virtual ~DepartureWatch() = default;
    // The channel's reader woke while watched.
    virtual void readable() = 0;
};
// Nothing, with *problem, when the watch cannot be set up (the client is then seen leaving
// only once it is read again).
std::unique_ptr<DepartureWatch> watchDeparture(ShareHandle handle, bool pty, QObject* context,
                                               QSocketNotifier* reader, QByteArray* held,
                                               qsizetype maxHeld,
                                               std::function<void(int code)> departed,
                                               QString* problem);

} // namespace shareSocket
} // namespace caelidor
