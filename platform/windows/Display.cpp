#include "platform/Display.h"

namespace caelidor {

// The Windows platform plug-in draws on the session's own desktop, which a program
// started in it always has; any other plug-in chosen (offscreen ...) reports its own
// failures, as on Linux.
std::vector<std::string> unreachableDisplays(const DisplayChoice&) {
    return {};
}

} // namespace caelidor
