// The event journal and the universal-time clock on its button.
#include "app/Unit1.h"

#include "app/JournalText.h"
#include "platform/DateTime.h"
#include "platform/FileStream.h"
#include "platform/TSaveDialog.h"
#include "platform/TimeZone.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <ctime>

using namespace caelidor;

namespace {

// A menu shortcut wins over the focused control's own meaning of the key: Ctrl+A adds an
// entry even in an editor, where it would select all.
class MenuShortcutsFirst : public QObject {
public:
    explicit MenuShortcutsFirst(QWidget* window) : QObject(window), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window_) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(
            QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
        for (const QAction* action : window_->findChildren<QAction*>()) {
            if (action->isEnabled() && action->shortcuts().contains(pressed)) {
                event->ignore(); // not the widget's: the shortcut map gets the key
                return true;
            }
        }
        return false;
    }

private:
    QWidget* window_;
};

} // namespace

void TForm1::InstallMenuShortcutFilter() {
    qApp->installEventFilter(new MenuShortcutsFirst(this));
}

double TForm1::UTCOffset() {
    return localToUniversalMinutes(std::time(nullptr)) * (1.0 / 1440);
}

void TForm1::Timer2Timer() {
    BitBtn2->setText(DateTimeToStr(Now() + UTCOffset()) + QStringLiteral(" TU"));
}

void TForm1::BitBtn2Click() {
    const TDateTime universal = Now() + UTCOffset();
    const bool horizontal = horizontalMode();
    // The formatting operations redraw the dials of the mode on the way.
    const AxisReadout axis1 = horizontal ? FormatAzimuth(FAxis1) : FormatRightAscension(FAxis1);
    const AxisReadout axis2 = horizontal ? FormatAltitude(FAxis2) : FormatDeclination(FAxis2);
    const QStringList lines = journalEntry(DateTimeToStr(universal), horizontal, axis1, axis2);

    // At the end whatever the caret; a last line the user left empty takes the first.
    QTextCursor end(Memo1->document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    for (const QString& line : lines) {
        if (!end.block().text().isEmpty()) end.insertBlock();
        end.insertText(line);
    }
    end.endEditBlock();
    Memo1->setTextCursor(end);
    Memo1->ensureCursorVisible();

    keepInRecoveryFile(DateTimeToQt(universal).date(), lines);
    Memo1->setFocus(Qt::OtherFocusReason);
}

void TForm1::Ajouter1Click() {
    BitBtn2Click();
}

void TForm1::keepInRecoveryFile(QDate universalDate, const QStringList& lines) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString path = folder + QLatin1Char('/') + recoveryFileName(universalDate);
    const QString error = folder.isEmpty() ? QStringLiteral("no per-user data folder")
                                           : AppendToFile(path, journalFileBytes(lines));
    if (error.isEmpty() || FRecoveryReported) return;
    // The observer is at the eyepiece: say it once, where it does not get in the way.
    FRecoveryReported = true;
    std::fprintf(stderr, "caelidor: journal entries are not kept in %s: %s\n", qPrintable(path),
                 qPrintable(error));
}

void TForm1::BitBtn1Click() {
    if (!SaveDialog1->Execute(this)) return;
    SaveDialog1->FileName = withJournalExtension(SaveDialog1->FileName);
    WriteFileReplacing(SaveDialog1->FileName,
                       journalFileBytes(journalLines(Memo1->document()->toRawText())));
}

void TForm1::Sauver1Click() {
    BitBtn1Click();
}
