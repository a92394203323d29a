// The codes the program reports for the fixtures' faults, as this system numbers them.
#pragma once

// EIO: the line of a pty whose master side closed (FakePty::hangUp).
inline constexpr int kLineHungUpCode = 5;
// EBADF: a write to a port that is not open.
inline constexpr int kClosedPortCode = 9;
