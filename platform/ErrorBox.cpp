#include "platform/ErrorBox.h"

#include <QApplication>
#include <QInputEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>

namespace caelidor {

namespace {

// Windows the user asked to close just before a box opened: closed once the boxes are gone.
QList<QPointer<QWidget>>& closesAsked() {
    static QList<QPointer<QWidget>> windows;
    return windows;
}

// Input held back while a tcp connect ran (its wait excludes user input) reaches the
// windows at the next event loop. Were that the box's, the box would block the windows and
// drop it, a close with the rest: so it is taken before the box opens, the closes kept,
// everything else dropped as the box would have.
class HeldBackInput : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Close && e->spontaneous()) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->windowHandle() == watched && !closesAsked().contains(w)) closesAsked() << w;
            e->ignore();
            return true;
        }
        return dynamic_cast<QInputEvent*>(e) || e->type() == QEvent::Shortcut;
    }
};

void takeHeldBackInput() {
    HeldBackInput filter;
    qApp->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    qApp->removeEventFilter(&filter);
}

// The window a box opens over: the active one; when none is, as for a box that waited
// behind another (the window has not got the activation back from it yet), the main
// window, as the boxes before it.
QWidget* boxParent() {
    QWidget* active = QApplication::activeWindow();
    if (active && !qobject_cast<QMessageBox*>(active)) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
    return nullptr;
}

void showModalBox(const QString& text) {
    takeHeldBackInput();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Caelidor"), text, QMessageBox::Ok,
                    boxParent());
    box.exec();
}

void showQueued(const QString& message) {
    static ErrorBoxQueue boxes(showModalBox);
    boxes.show(message);
    if (boxes.isOpen()) return; // raised behind an open box: the call that opened it goes on
    // Queued: the handler that raised the message finishes before its window closes.
    for (const QPointer<QWidget>& w : std::exchange(closesAsked(), {}))
        if (w) QTimer::singleShot(0, w, [w] { w->close(); });
}

ErrorSink& sink() {
    static ErrorSink current = showQueued;
    return current;
}

} // namespace

void ErrorBoxQueue::show(const QString& message) {
    if (open_) {
        // The box's own loop brought us here: the outer call shows it after this box.
        if (message != current_ && !waiting_.contains(message)) waiting_.append(message);
        return;
    }
    open_ = true;
    const auto closed = qScopeGuard([this] {
        open_ = false;
        current_.clear();
        waiting_.clear();
    });
    for (current_ = message;; current_ = waiting_.takeFirst()) {
        showBox_(errorBoxText(current_));
        if (waiting_.isEmpty()) break;
    }
}

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void setErrorSink(ErrorSink newSink) {
    sink() = newSink ? std::move(newSink) : ErrorSink(showQueued);
}

void showError(const QString& message) {
    sink()(message);
}

void showException(const std::exception& e) {
    showError(QString::fromUtf8(e.what()));
}

} // namespace caelidor
