#include "platform/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QScopeGuard>

namespace caelidor {

namespace {

void showModalBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Caelidor"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void showQueued(const QString& message) {
    static ErrorBoxQueue boxes(showModalBox);
    boxes.show(message);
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
