// A device the program cannot open because it does not exist (errno 2, ENOENT).
#pragma once

inline constexpr char MissingDevice[] = "/nonexistent/caelidor-test-device";
