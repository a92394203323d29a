// Files the program keeps beside its settings file, wherever that one lives.
#pragma once

#include <QString>

namespace caelidor {

// The path of a file named name in the settings file's folder.
QString fileBesideSettings(const QString& name);

} // namespace caelidor
