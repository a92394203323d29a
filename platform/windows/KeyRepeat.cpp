#include "platform/KeyRepeat.h"

namespace caelidor {

// Windows already gives a held key as repeated presses and a single release.
void enableDetectableAutoRepeat() {}

} // namespace caelidor
