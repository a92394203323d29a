/*
 * Answers where the executable is, from a process-wide override or else from Qt.
 */
#include "platform/Application.h"

#include <QCoreApplication>

namespace caelidor {

namespace {
QString& chosenExeName() {
    static QString path;
    return path;
}
} // namespace

QString exePath() {
    const QString& chosen = chosenExeName();
    return chosen.isEmpty() ? QCoreApplication::applicationFilePath() : chosen;
}

// An empty path brings Qt's answer back.
void setExePath(const QString& path) {
    chosenExeName() = path;
}

} // namespace caelidor
