// The system's own write of the last stop, for LastStop::writeNow in platform/Endings.cpp
// (posix/Endings.cpp, windows/Endings.cpp each define it).
#pragma once

#include <QtGlobal>

namespace caelidor::LastStop {

// Writes size bytes to line (a socket when socket) at once, once. Async-signal-safe: no
// locks, no allocation, the system's last error kept.
void writeStop(qintptr line, bool socket, const char* bytes, int size);

} // namespace caelidor::LastStop
