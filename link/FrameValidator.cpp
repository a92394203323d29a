/*
 * Collects each client's bytes in its partial until the length the table gives for the first byte
 * is reached, then runs the whole frame through the tests in admit, where the first failure drops
 * it. Frames that pass are returned in order, while refusals go into the caller's reports. Expiry
 * and deadline both count from the moment the partial was begun. A client's bytes count only after
 * it has arrived.
 */
#include "link/FrameValidator.h"
#include "link/Checks.h"

#include <QtGlobal>

#include <algorithm>
#include <string_view>
#include <utility>

namespace caelidor {

namespace {

using Kind = line::Report::Kind;

// Enough of a client's stray bytes to tell another protocol from noise in the log.
constexpr qsizetype kGarbageSample = 16;

std::string_view view(const QByteArray& frame) {
    return {frame.constData(), std::size_t(frame.size())};
}

} // namespace

void FrameValidator::arrived(int client, bool watcher) {
    // A client already known keeps its partial and its record of reported refusals; only the
    // watcher flag changes.
    clients_.try_emplace(client).first->second.watcher = watcher;
}

void FrameValidator::check([[maybe_unused]] const Client& state) const {
    CAELIDOR_CHECK(state.partial.isEmpty() ||
             (frameKind(state.partial[0]) &&
              state.partial.size() < frameKind(state.partial[0])->length));
}

bool FrameValidator::admit(int client, Client& state, const QByteArray& frame,
                           std::vector<line::Report>& reports) const {
    const char command = frame[0];
    if (!documentedValues(view(frame))) {
        if (state.refused.insert(command).second) reports.push_back({Kind::Refused, client, frame});
        return false;
    }
    if (state.watcher && !onlyReads(view(frame))) {
        // A pass-through is told apart by its device and message.
        const QByteArray key = frame.first(command == 'P' ? 4 : 1);
        if (state.acts.insert(key).second) reports.push_back({Kind::WatcherActs, client, frame});
        return false;
    }
    // The table entry can be dereferenced untested because take starts a frame only on a byte that
    // has one.
    if (version_ && frameKind(command)->since > *version_) {
        if (state.unanswerable.insert(command).second)
            reports.push_back({Kind::Unanswerable, client, QByteArray(1, command)});
        return false;
    }
    return true;
}

FrameValidator::Cut FrameValidator::take(int client, QByteArrayView bytes, Millis now,
                                         std::vector<line::Report>& reports) {
    Cut cut;
    const auto found = clients_.find(client);
    if (found == clients_.end()) return cut;
    Client& state = found->second;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (state.partial.isEmpty()) {
            if (!frameKind(c)) {
                // The sample starts at the stray byte: with 40 bytes and the stray at index 30, it
                // holds 10. Frames cut earlier in this call are still returned.
                reports.push_back(
                    {Kind::Garbage, client,
                     bytes.sliced(i).first(std::min(kGarbageSample, bytes.size() - i)).toByteArray()});
                cut.garbage = true;
                return cut;
            }
            // Set on the first byte only, so later bytes trickling in don't extend the limit.
            state.partialSince = now;
        }
        state.partial += c;
        if (state.partial.size() < frameKind(state.partial[0])->length) continue;
        QByteArray frame = std::exchange(state.partial, {});
        if (admit(client, state, frame, reports)) {
            CAELIDOR_CHECK(documentedValues(view(frame)));
            cut.frames.push_back(std::move(frame));
        }
    }
    check(state);
    return cut;
}

void FrameValidator::expire(Millis now, std::vector<line::Report>& reports) {
    for (auto& [id, state] : clients_) {
        // A partial begun at 5000 goes at exactly 6000, the time deadline gives; LineQueue::expire
        // loops until that deadline moves on.
        if (state.partial.isEmpty() || state.partialSince + kPartialFrameLimit > now) continue;
        reports.push_back({Kind::Partial, id, std::exchange(state.partial, {})});
    }
}

std::optional<FrameValidator::Millis> FrameValidator::deadline() const {
    std::optional<Millis> next;
    for (const auto& [id, state] : clients_)
        if (!state.partial.isEmpty())
            next = std::min(next.value_or(state.partialSince + kPartialFrameLimit),
                            state.partialSince + kPartialFrameLimit);
    return next;
}

// Clients stay known, and refusals already reported stay recorded, so they aren't reported again
// after a reopening.
void FrameValidator::lineClosed() {
    for (auto& [id, state] : clients_)
        state.partial.clear();
}

} // namespace caelidor
