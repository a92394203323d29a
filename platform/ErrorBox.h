// The application's default error box: every entry point from Qt into a handler
// goes through guarded(), so no exception ever crosses Qt code.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <utility>

namespace caelidor {

// The text the box shows: a full stop is appended when the last character sorts after '.'.
QString errorBoxText(const QString& message);

// Where error messages go. The default shows a modal box titled "Caelidor" with an
// error icon and OK, at most one at a time. Tests install a recorder.
using ErrorSink = std::function<void(const QString& message)>;
void setErrorSink(ErrorSink sink);
void showError(const QString& message);
void showException(const std::exception& e);

template <class F> void guarded(F&& handler) {
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        showException(e);
    } catch (...) {
        showError(QStringLiteral("Unknown error"));
    }
}

} // namespace caelidor
