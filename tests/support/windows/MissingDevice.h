// A device the program cannot open because it does not exist: a COM port past any a
// machine has (GetLastError 2, ERROR_FILE_NOT_FOUND, as for a missing port).
#pragma once

inline constexpr char MissingDevice[] = R"(\\.\COM241)";
