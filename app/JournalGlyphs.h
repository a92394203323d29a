// Pictures of the journal's two buttons, drawn here rather than shipped as files.
#pragma once

#include <QImage>

namespace caelidor {

// A ruled page with a pen: "new entry". 16 x 16, transparent background.
QImage newEntryGlyph();
// A floppy disk: "save as". 16 x 16, transparent background.
QImage saveGlyph();

} // namespace caelidor
