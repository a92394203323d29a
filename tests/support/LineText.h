// The shared line's bytes, answers and reports as text, for the failure messages of the
// line queue's table tests.
#pragma once

#include "link/LineTypes.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace caelidor::line_text {

inline std::string hex(const QByteArray& b) {
    return b.toHex(' ').toStdString();
}

inline std::string text(const std::vector<line::ClientReply>& replies) {
    std::string s;
    for (const line::ClientReply& r : replies)
        s += "[" + std::to_string(r.client) + ": " + hex(r.bytes) + "]";
    return s;
}

inline std::string text(const std::vector<line::Report>& reports) {
    std::string s;
    for (const line::Report& r : reports)
        s += "[kind " + std::to_string(int(r.kind)) + " owner " + std::to_string(r.owner) + " " +
             hex(r.bytes) + "]";
    return s;
}

} // namespace caelidor::line_text
