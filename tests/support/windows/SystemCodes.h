// The codes the program reports for the fixtures' faults, as Windows numbers them.
#pragma once

// WSAECONNRESET: the program's word for a bridge that ended its connection (FakePty::hangUp).
inline constexpr int kLineHungUpCode = 10054;
// ERROR_INVALID_HANDLE: a write to a port that is not open.
inline constexpr int kClosedPortCode = 6;
