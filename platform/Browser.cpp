/*
 * Hands web addresses to one replaceable function shared by the whole process.
 */
#include "platform/Browser.h"

#include <QDesktopServices>
#include <QUrl>

namespace caelidor {

namespace {
bool desktopOpen(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}
UrlOpener& opener() {
    static UrlOpener current = desktopOpen;
    return current;
}
} // namespace

// Never stores an empty function, which would throw when openInBrowser calls it.
void setUrlOpener(UrlOpener newOpener) {
    opener() = newOpener ? std::move(newOpener) : UrlOpener(desktopOpen);
}

bool openInBrowser(const QString& url) {
    return opener()(url);
}

} // namespace caelidor
