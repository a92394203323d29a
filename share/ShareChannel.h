// One client's descriptor in the share, a TCP connection or a pseudo-terminal's master:
// its read and write notifiers and the replies the client has not taken yet. The TCP
// listener's connections and the pty link both serve their programs through it; the
// server keeps the book of who is behind which channel.
#pragma once

#include "platform/ShareSocket.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace caelidor {

class ShareChannel {
public:
    enum class Kind { Tcp, Pty };

    // Most bytes taken from a client per wake-up: 4096, a page and some 200 frames of the
    // longest kind; a flood is read in pieces of this size, so the worst it does is
    // delay the window's next event by one such read.
    static constexpr int kMaxReadPerEvent = 4096;

    // Takes fd (non-blocking) and watches it for reading; onReadable and onWritable run
    // from the event loop of context and may destroy the channel.
    ShareChannel(ShareHandle fd, Kind kind, QObject* context, std::function<void()> onReadable,
                 std::function<void()> onWritable);
    // Closes the descriptor: a connection so that its peer reads a plain end of stream,
    // a pty's master so that its program sees the hang-up.
    ~ShareChannel();
    ShareChannel(const ShareChannel&) = delete;
    ShareChannel& operator=(const ShareChannel&) = delete;

    // Closes a connection that never became a channel the way a channel's is closed.
    static void closeConnection(ShareHandle fd);

    ShareHandle fd() const { return fd_; }
    Kind kind() const { return kind_; }

    enum class Read { Bytes, Nothing, Ended };
    // Up to limit bytes (at most kMaxReadPerEvent) into *bytes; the rest stays in the
    // kernel for a later read. Ended: an end of stream (0) or an error, whose errno is in
    // *code (0 for an end of stream).
    Read read(QByteArray* bytes, int* code, int limit = kMaxReadPerEvent);
    void setReading(bool on);

    // While it is not read: departed runs once (from the event loop, with the error code, 0
    // for a plain end of stream) when its program leaves. False with *problem when the
    // departure cannot be watched: it is then seen once the channel is read again.
    bool watchDeparture(std::function<void(int code)> departed, QString* problem);
    void stopWatchingDeparture();
    bool departureWatched() const { return watch_ != nullptr; }

    // Appends to what waits for the client and writes what the kernel takes now; the
    // rest goes when the descriptor has room. False when the write failed (errno in
    // *code): the client is gone.
    bool send(const QByteArray& bytes, int* code);
    // The descriptor has room again: false when the write failed (errno in *code).
    bool flush(int* code);
    qsizetype pendingBytes() const { return pending_.size(); }
    void discardPending();

private:
    void onReaderActivated();

    ShareHandle fd_;
    Kind kind_;
    QObject* context_;
    std::function<void()> onReadable_;
    QByteArray pending_;
    // Read while its departure was watched (on systems that tell of an end only behind the
    // bytes before it), given out first once it is read again.
    QByteArray held_;
    std::unique_ptr<shareSocket::DepartureWatch> watch_;
    QSocketNotifier* reader_ = nullptr;
    QSocketNotifier* writer_ = nullptr;
};

} // namespace caelidor
