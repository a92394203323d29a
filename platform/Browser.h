// The desktop's "open" for a web address: the user's browser, through the desktop's URL
// handler, never a command line. Tests answer it themselves.
#pragma once

#include <QString>
#include <functional>

namespace caelidor {

// Returns false when the desktop could not take the address.
using UrlOpener = std::function<bool(const QString& url)>;
void setUrlOpener(UrlOpener opener); // nullptr restores the desktop's
bool openInBrowser(const QString& url);

} // namespace caelidor
