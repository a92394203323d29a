// Windows has no pseudo-terminals: a pty: address is refused when the share starts, with
// the way Windows offers instead.
#include "share/SharePty.h"

namespace caelidor {

namespace {

QString refusal(const QString& path) {
    return QStringLiteral(
               "cannot share on pty:%1: Windows has no pseudo-terminals; for a program that "
               "opens only COM ports, make a virtual null-modem pair (com0com) and bridge its "
               "other end to a tcp:// address; a program that speaks TCP connects to a tcp:// "
               "address itself")
        .arg(path);
}

} // namespace

SharePty::SharePty(QString linkPath, QObject* context, Events events)
    : linkPath_(std::move(linkPath)), context_(context), events_(std::move(events)) {}

SharePty::~SharePty() = default;

bool SharePty::placeFree(const QString& path, QString* problem) {
    *problem = refusal(path);
    return false;
}

bool SharePty::open(QString* problem) {
    *problem = refusal(linkPath_);
    return false;
}

void SharePty::close() {}

void SharePty::forgetProgram() {}

void SharePty::waitForProgram() {}

} // namespace caelidor
