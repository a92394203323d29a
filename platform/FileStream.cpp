// The file errors' messages, the same on every system.
#include "platform/FileStream.h"

#include <QDir>

namespace caelidor {

FileCreateError::FileCreateError(const QString& path)
    : std::runtime_error(QStringLiteral("Ne peut créer le fichier %1")
                             .arg(QDir::toNativeSeparators(path))
                             .toStdString()) {}

StreamWriteError::StreamWriteError() : std::runtime_error("Erreur d'écriture dans le flux") {}

} // namespace caelidor
