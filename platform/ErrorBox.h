// The application's default error box: every entry point from Qt into a handler
// goes through guarded(), so no exception ever crosses Qt code.
#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <utility>

namespace caelidor {

// The text the box shows: a full stop is appended when the last character sorts after '.'.
QString errorBoxText(const QString& message);

// One error box at a time. A message raised while a box is open (the line lost while
// another error is shown, a poll tick behind the modal loop) is shown once that box
// closes; a message already open or waiting is not queued again.
class ErrorBoxQueue {
public:
    // Shows the box text and returns once the user has closed the box.
    using ShowBox = std::function<void(const QString& text)>;
    explicit ErrorBoxQueue(ShowBox showBox) : showBox_(std::move(showBox)) {}

    void show(const QString& message);
    // A box is open: a show() now only queues its message.
    bool isOpen() const { return open_; }

private:
    ShowBox showBox_;
    bool open_ = false;
    QString current_;
    QStringList waiting_;
};

// Where error messages go. The default is an ErrorBoxQueue of modal boxes titled
// "Caelidor" with an error icon and OK. Tests install a recorder.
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
