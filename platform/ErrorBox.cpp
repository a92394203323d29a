#include "platform/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace caelidor {

namespace {

bool boxOpen = false;

void showBox(const QString& message) {
    // A second failure while a box is up (a poll tick behind the modal loop) would stack
    // boxes on the observer; one is enough to say what went wrong.
    if (boxOpen) {
        qWarning("caelidor: error not shown, a box is already open: %s", qPrintable(message));
        return;
    }
    boxOpen = true;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Caelidor"), errorBoxText(message),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
    boxOpen = false;
}

ErrorSink& sink() {
    static ErrorSink current = showBox;
    return current;
}

} // namespace

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void setErrorSink(ErrorSink newSink) {
    sink() = newSink ? std::move(newSink) : ErrorSink(showBox);
}

void showError(const QString& message) {
    sink()(message);
}

void showException(const std::exception& e) {
    showError(QString::fromUtf8(e.what()));
}

} // namespace caelidor
