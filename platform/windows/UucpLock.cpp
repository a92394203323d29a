// Windows has no UUCP lock files: a COM port is opened by one program at a time by the
// system itself. The same interface, holding nothing.
#include "platform/UucpLock.h"

namespace caelidor {

QString uucpLockDir() {
    return {};
}

QString uucpLockPath(const QString&) {
    return {};
}

pid_t uucpLockHolder(const QString&) {
    return 0;
}

int UucpLock::acquire(const QString&) {
    return 0;
}

void UucpLock::release() {}

} // namespace caelidor
