#include "link/HandControlVersion.h"

#include <utility>

namespace caelidor {

namespace {
constexpr qsizetype kAnswerLength = 3;
} // namespace

void VersionQuery::asked(Millis now) {
    state_ = State::Waiting;
    askedAt_ = now;
    head_.clear();
}

QByteArray VersionQuery::feed(QByteArray bytes, Millis now) {
    // Every reply passes here: once the answer is in, the bytes go on untouched.
    if (expire(now) || state_ != State::Waiting) {
        if (!head_.isEmpty()) bytes.prepend(std::exchange(head_, {}));
        return bytes;
    }
    head_ += bytes;
    if (head_.size() < kAnswerLength) return {};
    // Anything but the answer at the head (a stray, a late reply of a previous run) means
    // this answer cannot be told apart: better unknown than wrong.
    // No hand control has a version part of 35, the code of "#": such a head is a
    // burst of terminators, not an answer.
    if (head_[kAnswerLength - 1] != '#' || head_[0] == '#' || head_[1] == '#') {
        state_ = State::Unknown;
        return std::exchange(head_, {});
    }
    version_ = {std::uint8_t(head_[0]), std::uint8_t(head_[1])};
    state_ = State::Known;
    const QByteArray rest = head_.sliced(kAnswerLength);
    head_.clear();
    return rest;
}

bool VersionQuery::expire(Millis now) {
    if (state_ != State::Waiting || now < askedAt_ + kAnswerWithin) return false;
    state_ = State::Unknown;
    return true;
}

void VersionQuery::forget() {
    state_ = State::Idle;
    head_.clear();
}

std::optional<VersionQuery::Millis> VersionQuery::deadline() const {
    if (state_ != State::Waiting) return std::nullopt;
    return askedAt_ + kAnswerWithin;
}

std::optional<Version> VersionQuery::version() const {
    if (state_ != State::Known) return std::nullopt;
    return version_;
}

QString versionText(Version version) {
    return QStringLiteral("%1.%2").arg(version.major).arg(version.minor);
}

} // namespace caelidor
