#include "link/AnswerLedger.h"

#include "link/FrameTable.h"

#include <QtGlobal>

#include <algorithm>
#include <string_view>

namespace caelidor {

namespace {
using Kind = line::Report::Kind;
} // namespace

void AnswerLedger::check() const {
#ifndef QT_NO_DEBUG
    for (const Owed& o : owed_) {
        Q_ASSERT(o.remaining > 0);
        Q_ASSERT(state_ == State::InStep || state_ == State::Echoing);
    }
    Q_ASSERT(!(state_ == State::InStep && othersInDoubt_));
#endif
}

void AnswerLedger::outOfStep() {
    // An answer owed to a client, or the echo's own, may still come.
    othersInDoubt_ = othersInDoubt_ || clientOwed() || state_ == State::Echoing;
    owed_.clear();
    clientWaitSince_.reset();
    state_ = State::OutOfStep;
    previousWasEcho_ = false;
}

void AnswerLedger::written(int owner, QByteArrayView frame, Millis now) {
    if (frame.size() == 2 && frame[0] == 'K') used_.set(std::uint8_t(frame[1]));
    if (owner == line::kEcho) {
        Q_ASSERT(state_ == State::EchoChosen && frame[1] == echoByte_);
        // What was written before the echo is answered before it: owed nothing.
        owed_.clear();
        state_ = State::Echoing;
        echoSentAt_ = now;
        previousWasEcho_ = false;
        return;
    }
    if (state_ == State::OutOfStep || state_ == State::EchoChosen) {
        // Its answer, if any, comes before the echo's: thrown away, but not to Caelidor.
        othersInDoubt_ = othersInDoubt_ || owner != line::kProgram;
        return;
    }
    const int length =
        replyLength(std::string_view(frame.data(), std::size_t(frame.size()))).value_or(0);
    if (length > 0) owed_.push_back({owner, length, now});
    check();
}

void AnswerLedger::unknown(int owner, QByteArrayView frame) {
    if (frame.size() == 2 && frame[0] == 'K') used_.set(std::uint8_t(frame[1]));
    othersInDoubt_ = othersInDoubt_ || owner != line::kProgram;
    outOfStep();
}

std::optional<QByteArray> AnswerLedger::echo() {
    if (state_ != State::OutOfStep) return std::nullopt;
    // From the top down: the bytes least likely in a late answer (positions are hex text).
    for (int b = 255; b >= 0; --b) {
        if (used_.test(std::size_t(b)) || b == '#') continue;
        echoByte_ = char(b);
        state_ = State::EchoChosen;
        return QByteArray("K") + char(b);
    }
    stuck_ = true; // every byte has been used: in step again only on a new connection
    return std::nullopt;
}

void AnswerLedger::received(QByteArrayView bytes, bool passThrough, Out& out) {
    for (const char c : bytes) {
        switch (state_) {
        case State::OutOfStep:
        case State::EchoChosen:
            if (passThrough) out.program += c;
            continue;
        case State::Echoing:
            if (previousWasEcho_ && c == '#') {
                state_ = State::InStep;
                othersInDoubt_ = false;
                stuck_ = false;
                stuckReported_ = false;
            }
            previousWasEcho_ = c == echoByte_;
            continue;
        case State::InStep:
            break;
        }
        if (owed_.empty()) {
            // Alone, a stray goes to the program's parser, which ignores it as before;
            // shared, it says the line is out of step.
            if (passThrough)
                out.program += c;
            else
                outOfStep();
            continue;
        }
        Owed& head = owed_.front();
        // Caelidor's parser takes its bytes as they come, as without a share.
        if (head.owner == line::kProgram)
            out.program += c;
        else
            head.got += c;
        if (--head.remaining > 0) continue;
        // Every answer ends with "#": one that ends otherwise was cut short or grew, and
        // the count of everything after it is wrong.
        if (c != '#') {
            outOfStep();
            continue;
        }
        if (head.owner > line::kProgram) {
            if (out.clients.empty() || out.clients.back().client != head.owner)
                out.clients.push_back({head.owner, {}});
            out.clients.back().bytes += head.got;
        }
        owed_.pop_front();
    }
    check();
}

std::optional<AnswerLedger::Millis> AnswerLedger::deadline() const {
    switch (state_) {
    case State::Echoing:
        return echoSentAt_ + kReplyTimeout;
    case State::InStep: {
        std::optional<Millis> next;
        if (!owed_.empty()) next = owed_.front().sentAt + kReplyTimeout;
        if (clientWaitSince_)
            next = std::min(next.value_or(*clientWaitSince_ + kReplyTimeout),
                            *clientWaitSince_ + kReplyTimeout);
        return next;
    }
    case State::OutOfStep:
    case State::EchoChosen:
        break;
    }
    return std::nullopt;
}

void AnswerLedger::expire(Millis now, Out& out) {
    const auto due = deadline();
    if (!due || *due > now) return;
    if (state_ == State::Echoing) {
        stuck_ = true;
        if (!stuckReported_) out.reports.push_back({Kind::Stuck, line::kNobody});
        stuckReported_ = true;
        outOfStep();
        return;
    }
    const int owner = owed_.empty() ? line::kProgram : owed_.front().owner;
    if (owner >= line::kProgram) out.reports.push_back({Kind::ReplyLost, owner});
    outOfStep();
}

bool AnswerLedger::clientOwed() const {
    return std::any_of(owed_.begin(), owed_.end(),
                       [](const Owed& o) { return o.owner != line::kProgram; });
}

void AnswerLedger::forget(int client) {
    for (Owed& o : owed_)
        if (o.owner == client) o.owner = line::kNobody;
}

void AnswerLedger::lineClosed() {
    *this = AnswerLedger{};
}

} // namespace caelidor
