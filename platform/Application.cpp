#include "platform/Application.h"

#include <QCoreApplication>
#include <QFont>

namespace caelidor {

namespace {
QString& chosenExeName() {
    static QString path;
    return path;
}
} // namespace

QString ExeName() {
    const QString& chosen = chosenExeName();
    return chosen.isEmpty() ? QCoreApplication::applicationFilePath() : chosen;
}

void SetExeName(const QString& path) {
    chosenExeName() = path;
}

void InstallFontSubstitutes() {
    // Liberation Sans has Arial's metrics, which the design's captions were sized for;
    // the default fallback (DejaVu Sans) is too wide for the readout fields.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
}

} // namespace caelidor
