// Writing whole files and appending to them, with the platform's French messages.
#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace caelidor {

// "Ne peut créer le fichier <path>"
class EFCreateError : public std::runtime_error {
public:
    explicit EFCreateError(const QString& path);
};

// "Erreur d'écriture dans le flux"
class EWriteError : public std::runtime_error {
public:
    EWriteError();
};

// Replaces the file's contents with bytes. The bytes go to a temporary file beside it,
// which is renamed over the file only once every byte is written and flushed to disk:
// on failure the old file is untouched and the temporary file is gone.
void WriteFileReplacing(const QString& path, const QByteArray& bytes);

// Appends bytes to the file (created with its folder when missing) and flushes them to
// disk. Returns an empty string on success, otherwise what went wrong.
QString AppendToFile(const QString& path, const QByteArray& bytes);

} // namespace caelidor
