#include "platform/Application.h"

#include <QApplication>
#include <QFont>

namespace caelidor {

void installProgramFonts() {
    // Liberation Sans has Arial's metrics, which the design's captions were sized for;
    // the default fallback (DejaVu Sans) is too wide for the readout fields.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    // The about box's: Liberation Sans is metric-compatible with Arial; the other two
    // have no such twin, these come closest in look and fit their labels.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Trebuchet MS"), QStringLiteral("DejaVu Sans"));
    QFont::insertSubstitution(QStringLiteral("Haettenschweiler"),
                              QStringLiteral("Liberation Sans Narrow"));
    QApplication::setFont(programFont());
}

QFont programFont() {
    return QFont(QStringLiteral("Liberation Sans"), 8);
}

void attachStartingConsole() {}

} // namespace caelidor
