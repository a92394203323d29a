#include "link/AnswerLedger.h"
#include "link/Checks.h"

#include "link/FrameTable.h"

#include <QtGlobal>

#include <algorithm>
#include <map>
#include <string_view>

namespace caelidor {

namespace {
using Kind = line::Report::Kind;
} // namespace

void AnswerLedger::check() const {
#ifdef CAELIDOR_CHECKS
    for (const Owed& o : owed_) {
        CAELIDOR_CHECK(o.remaining > 0 && o.remaining <= o.length);
        CAELIDOR_CHECK(is<InStep>() || is<Checking>() || is<Echoing>() ||
                 doubtful_ > 0);
    }
    // Only the first answer owed may have begun; answers in doubt come before the others.
    for (std::size_t i = 1; i < owed_.size(); ++i)
        CAELIDOR_CHECK(owed_[i].remaining == owed_[i].length);
    CAELIDOR_CHECK(doubtful_ <= owed_.size());
    CAELIDOR_CHECK(is<Checking>() <= (doubtful_ > 0));
    CAELIDOR_CHECK(!is<InStep>() || (doubtful_ == 0 && held_.isEmpty() && !othersInDoubt_));
#endif
}

void AnswerLedger::outOfStep() {
    // An answer owed to a client, or the echo's own, may still come.
    othersInDoubt_ = othersInDoubt_ || clientOwed() || is<Echoing>();
    owed_.clear();
    doubtful_ = 0;
    held_.clear();
    clientWaitSince_.reset();
    state_ = OutOfStep{};
}

// Were o never answered, the next answer's first byte would be read as o's: in doubt
// unless that byte cannot be o's (the first byte check in received() then catches it).
bool AnswerLedger::overtakes(line::Owner owner, int length, bool hashFirst) const {
    return std::any_of(owed_.begin(), owed_.end(), [&](const Owed& o) {
        if (o.owner == owner) return false;
        const bool told = (o.length == 1 && !hashFirst) || (!o.hashFirst && length == 1);
        return !told;
    });
}

bool AnswerLedger::mayBeginWithHash(QByteArrayView frame) {
    if (frame.isEmpty()) return true;
    switch (frame[0]) {
    case 'E': case 'e': case 'Z': case 'z': // hexadecimal digits and a comma
    case 'J': case 't':                     // 0 or 1; a tracking mode, 0 to 3
    case 'L':                               // "0" or "1"
        return false;
    case 'K':
        return frame.size() < 2 || frame[1] == '#';
    default:
        return true;
    }
}

bool AnswerLedger::othersOweOnlyStops(line::Owner owner) const {
    return std::all_of(owed_.begin(), owed_.end(),
                       [owner](const Owed& o) { return o.owner == owner || o.stop; });
}

void AnswerLedger::endDoubt() {
    owed_.erase(owed_.begin(), owed_.begin() + qsizetype(doubtful_));
    doubtful_ = 0;
    held_.clear();
    state_ = InStep{};
    othersInDoubt_ = false;
    stuck_ = false;
    stuckReported_ = false;
}

// Each answer in doubt with what came for it (empty: it was not answered), to its owner.
void AnswerLedger::deliver(const std::vector<QByteArray>& answers, Out& out) {
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const Owed& o = owed_[i];
        if (answers[i].isEmpty()) {
            if (o.owner.isSomeone()) out.reports.push_back({Kind::ReplyLost, o.owner.id()});
        } else if (o.owner.isProgram()) {
            out.program += answers[i];
        } else if (o.owner.isClient()) {
            if (out.clients.empty() || out.clients.back().client != o.owner.id())
                out.clients.push_back({o.owner.id(), {}});
            out.clients.back().bytes += (o.got + answers[i]).repeated(o.copies);
        }
    }
}

// While the answers in doubt may all still come: whole, they go to their owners; once a
// "#" is missing where one of them would end, one was not answered and the echo must tell
// which.
void AnswerLedger::checkHeld(Out& out) {
    std::vector<QByteArray> answers;
    qsizetype at = 0;
    for (std::size_t i = 0; i < doubtful_; ++i) {
        const int length = owed_[i].remaining;
        if (at + length > held_.size()) return; // more may come
        if (held_[at + length - 1] != '#') {
            state_ = OutOfStep{};
            return;
        }
        answers.push_back(held_.mid(at, length));
        at += length;
    }
    deliver(answers, out);
    endDoubt();
}

// The bytes before the echo's answer are the answers of the frames in doubt that the hand
// control answered, in their order, each ending in "#"; one begun is answered. Every way of
// cutting them so is followed (at most two different outcomes are kept: two are already
// too many). False when there is none: that echo byte and "#" were part of an answer.
bool AnswerLedger::resolve(const QByteArray& bytes, Out& out) {
    struct Way {
        std::vector<QByteArray> answers;
        // What each program would get, in order: ways that agree on it are one.
        std::map<int, QByteArray> gets;
    };
    const qsizetype size = bytes.size();
    // ways[j]: the ways the answers so far take the first j bytes.
    std::vector<std::vector<Way>> ways(std::size_t(size) + 1);
    ways[0].push_back({});
    const auto add = [](std::vector<Way>& into, Way way) {
        for (const Way& there : into)
            if (there.gets == way.gets) return;
        if (into.size() < 2) into.push_back(std::move(way));
    };
    for (std::size_t i = 0; i < doubtful_; ++i) {
        const Owed& o = owed_[i];
        const bool begun = o.remaining < o.length;
        std::vector<std::vector<Way>> next(ways.size());
        for (qsizetype j = 0; j <= size; ++j) {
            for (const Way& way : ways[std::size_t(j)]) {
                if (!begun) {
                    Way ignored = way;
                    ignored.answers.emplace_back();
                    add(next[std::size_t(j)], std::move(ignored));
                }
                const qsizetype end = j + o.remaining;
                if (end > size || bytes[end - 1] != '#') continue;
                Way answered = way;
                answered.answers.push_back(bytes.mid(j, o.remaining));
                if (o.owner.isSomeone()) answered.gets[o.owner.id()] += answered.answers.back();
                add(next[std::size_t(end)], std::move(answered));
            }
        }
        ways = std::move(next);
    }
    const std::vector<Way>& found = ways[std::size_t(size)];
    if (found.empty()) return false;
    if (found.size() == 1) {
        deliver(found.front().answers, out);
    } else {
        // Two programs could each be owed these bytes: nobody gets them.
        deliver(std::vector<QByteArray>(doubtful_), out);
    }
    endDoubt();
    return true;
}

void AnswerLedger::written(line::Owner owner, QByteArrayView frame, Millis now, int copies) {
    lastNow_ = std::max(lastNow_, now);
    const bool isK = frame.size() == 2 && frame[0] == 'K';
    if (isK) usedAt_[std::uint8_t(frame[1])] = lastUse_[std::uint8_t(frame[1])] = now;
    if (owner.isEcho()) {
        const auto* chosen = std::get_if<EchoChosen>(&state_);
        CAELIDOR_CHECK(chosen && frame[1] == chosen->byte);
        const char byte = chosen ? chosen->byte : frame[1];
        // What was written before the echo is answered before it: owed nothing, unless it
        // is in doubt, and then the echo's answer tells what of it came.
        if (doubtful_ == 0) owed_.clear();
        state_ = Echoing{byte, now};
        return;
    }
    const int length =
        replyLength(std::string_view(frame.data(), std::size_t(frame.size()))).value_or(0);
    if (is<OutOfStep>() || is<EchoChosen>()) {
        if (doubtful_ > 0) {
            // Before the echo: in doubt with the others.
            if (length > 0)
                owed_.insert(owed_.begin() + qsizetype(doubtful_++),
                             {owner, length, now, {}, length, copies});
        } else {
            // Its answer, if any, comes before the echo's: thrown away, but not to Caelidor.
            othersInDoubt_ = othersInDoubt_ || !owner.isProgram();
        }
        return;
    }
    if (length > 0) {
        // Written behind another's answer still owed: every answer owed is in doubt.
        const bool hashFirst = length == 1 || mayBeginWithHash(frame);
        const bool doubt = is<InStep>() && overtakes(owner, length, hashFirst);
        owed_.push_back({owner, length, now, {}, length, copies, isK ? int(std::uint8_t(frame[1])) : -1,
                         hashFirst, stopKind(std::string_view(frame.data(), std::size_t(frame.size()))) >= 0});
        if (is<Checking>() || doubt) {
            doubtful_ = owed_.size();
            state_ = Checking{};
            othersInDoubt_ = true;
            clientWaitSince_.reset();
        }
    }
    check();
}

void AnswerLedger::unknown(line::Owner owner, QByteArrayView frame) {
    if (frame.size() == 2 && frame[0] == 'K')
        usedAt_[std::uint8_t(frame[1])] = lastUse_[std::uint8_t(frame[1])] = lastNow_;
    othersInDoubt_ = othersInDoubt_ || !owner.isProgram();
    outOfStep();
}

bool AnswerLedger::fresh(int byte, Millis now) const {
    return !usedAt_[std::size_t(byte)] || now - *usedAt_[std::size_t(byte)] >= kFreshAfter;
}

// Every frame written before an echo that came back has been answered or never will be.
void AnswerLedger::freshBefore(Millis writtenBefore, char echoed) {
    for (auto& used : usedAt_)
        if (used && *used < writtenBefore) used.reset();
    usedAt_[std::uint8_t(echoed)].reset();
}

std::optional<QByteArray> AnswerLedger::echo(Millis now) {
    if (!is<OutOfStep>()) return std::nullopt;
    lastNow_ = std::max(lastNow_, now);
    // The fresh byte a `K` carried longest ago (never first), from the top down: each is
    // used as seldom as can be. Bytes a whole short answer can be (a motor's "slew done?"
    // 0x00 or 0xFF, a mode of 0 to 3, "0" or "1") go last: a late one is no echo's.
    const auto shortAnswer = [](int b) { return b <= 0x03 || b == 0xFF || b == '0' || b == '1'; };
    const auto before = [&](int b, int than) {
        if (shortAnswer(b) != shortAnswer(than)) return !shortAnswer(b);
        return lastUse_[std::size_t(b)] < lastUse_[std::size_t(than)];
    };
    int chosen = -1;
    for (int b = 255; b >= 0; --b) {
        if (b == '#' || !fresh(b, now)) continue;
        if (chosen < 0 || before(b, chosen)) chosen = b;
    }
    if (chosen >= 0) {
        state_ = EchoChosen{char(chosen)};
        noByteUntil_.reset();
        return QByteArray("K") + char(chosen);
    }
    // Every byte may still come in a late answer: wait until the oldest cannot.
    Millis oldest = now;
    for (const auto& used : usedAt_)
        if (used) oldest = std::min(oldest, *used);
    noByteUntil_ = oldest + kFreshAfter;
    stuck_ = true;
    return std::nullopt;
}

void AnswerLedger::received(QByteArrayView bytes, bool passThrough, Out& out) {
    for (const char c : bytes) {
        if (doubtful_ > 0 && !is<Echoing>()) {
            // Answers in doubt: nobody's until they have all come or the echo tells.
            held_ += c;
            if (is<Checking>()) checkHeld(out);
            continue;
        }
        if (is<OutOfStep>() || is<EchoChosen>()) {
            if (passThrough) out.program += c;
            continue;
        }
        if (auto* echoing = std::get_if<Echoing>(&state_)) {
            const Echoing e = *echoing;
            echoing->previousWasEcho = c == e.byte;
            if (doubtful_ > 0) {
                held_ += c;
                if (e.previousWasEcho && c == '#' && resolve(held_.first(held_.size() - 2), out))
                    freshBefore(e.sentAt, e.byte);
                continue;
            }
            if (e.previousWasEcho && c == '#') {
                freshBefore(e.sentAt, e.byte);
                state_ = InStep{};
                othersInDoubt_ = false;
                stuck_ = false;
                stuckReported_ = false;
            }
            continue;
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
        // A "#" cannot begin this answer: that frame went unanswered, and, as answers come in
        // order, never will be; the "#" begins the next one's.
        while (!passThrough && c == '#' && !owed_.empty() && !owed_.front().hashFirst &&
               owed_.front().remaining == owed_.front().length) {
            if (owed_.front().owner.isSomeone())
                out.reports.push_back({Kind::ReplyLost, owed_.front().owner.id()});
            owed_.pop_front();
        }
        if (owed_.empty()) {
            outOfStep();
            continue;
        }
        Owed& head = owed_.front();
        // Caelidor's parser takes its bytes as they come, as without a share.
        if (head.owner.isProgram())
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
        if (head.owner.isClient()) {
            if (out.clients.empty() || out.clients.back().client != head.owner.id())
                out.clients.push_back({head.owner.id(), {}});
            out.clients.back().bytes += head.got.repeated(head.copies);
        }
        // Its answer counted in step: that `K` can never be answered again.
        if (head.echoed >= 0) usedAt_[std::size_t(head.echoed)].reset();
        owed_.pop_front();
    }
    check();
}

std::optional<AnswerLedger::Millis> AnswerLedger::deadline() const {
    if (const auto* echoing = std::get_if<Echoing>(&state_)) return echoing->sentAt + kReplyTimeout;
    if (is<Checking>()) return owed_.front().sentAt + kReplyTimeout;
    if (is<OutOfStep>()) return noByteUntil_;
    if (is<EchoChosen>()) return std::nullopt;
    std::optional<Millis> next;
    if (!owed_.empty()) next = owed_.front().sentAt + kReplyTimeout;
    if (clientWaitSince_)
        next = std::min(next.value_or(*clientWaitSince_ + kReplyTimeout), *clientWaitSince_ + kReplyTimeout);
    return next;
}

void AnswerLedger::expire(Millis now, Out& out) {
    const auto due = deadline();
    if (!due || *due > now) return;
    lastNow_ = std::max(lastNow_, now);
    if (is<OutOfStep>()) {
        noByteUntil_.reset(); // a byte is fresh again: the next pump chooses the echo
        return;
    }
    if (is<Checking>()) {
        // The first answer in doubt did not come in time: the echo tells what did.
        state_ = OutOfStep{};
        return;
    }
    if (is<Echoing>()) {
        // Answers in doubt that the echo was to sort out are lost with it.
        deliver(std::vector<QByteArray>(doubtful_), out);
        stuck_ = true;
        if (!stuckReported_) out.reports.push_back({Kind::Stuck, line::kNobody});
        stuckReported_ = true;
        outOfStep();
        return;
    }
    const line::Owner owner = owed_.empty() ? line::kProgram : owed_.front().owner;
    if (owner.isSomeone()) out.reports.push_back({Kind::ReplyLost, owner.id()});
    outOfStep();
}

bool AnswerLedger::owesTo(line::Owner owner) const {
    return std::any_of(owed_.begin(), owed_.end(), [owner](const Owed& o) { return o.owner == owner; });
}

bool AnswerLedger::clientOwed() const {
    return std::any_of(owed_.begin(), owed_.end(),
                       [](const Owed& o) { return !o.owner.isProgram(); });
}

void AnswerLedger::forget(int client) {
    for (Owed& o : owed_)
        if (o.owner == client) o.owner = line::kNobody;
}

void AnswerLedger::lineClosed() {
    *this = AnswerLedger{};
}

} // namespace caelidor
