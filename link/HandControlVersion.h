// The hand control's firmware version, asked once ("V") after the port opens. The answer
// is two raw bytes, major and minor, then "#". The poll starts as before and nothing
// waits on the answer: until it comes the version is unknown, and unknown holds nothing
// back. Pure: the time is passed in.
#pragma once

#include "link/FrameTable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace caelidor {

class VersionQuery {
public:
    using Millis = std::int64_t;
    // Every hand control answers "V" within milliseconds; one that has not said it in a
    // second never will, and the program goes on without it.
    static constexpr Millis kAnswerWithin = 1000;

    // "V" has just been written.
    void asked(Millis now);
    // The program's received bytes. While the answer is awaited its bytes are taken out
    // from the head; everything else is handed back in order.
    QByteArray feed(QByteArray bytes, Millis now);
    // No answer in time: the version stays unknown. True when this call gave up.
    bool expire(Millis now);
    // The port closed: the next connection asks again.
    void forget();

    bool waiting() const { return state_ == State::Waiting; }
    std::optional<Millis> deadline() const;
    std::optional<Version> version() const;

private:
    enum class State { Idle, Waiting, Known, Unknown };
    State state_ = State::Idle;
    Millis askedAt_ = 0;
    QByteArray head_;
    Version version_;
};

// "4.21", "1.6": the minor number in decimal, as Celestron writes it.
QString versionText(Version version);

} // namespace caelidor
