/*
 * Stamps journal entries in universal time, puts them in an editable text and copies them to a
 * per-day recovery file. Entries and notes both take a single reading from universalNow() and go
 * through append(), which updates the editor first and the file after it. A precise timer redraws
 * the caption of the add button from the same time source. That button only emits a signal,
 * because the readout to record has to come from outside through addEntry().
 */
#include "app/JournalPanel.h"

#include "app/JournalGlyphs.h"
#include "app/JournalText.h"
#include "app/PanelKit.h"
#include "platform/DateTime.h"
#include "platform/ErrorBox.h"
#include "platform/FileStream.h"
#include "platform/SaveDialog.h"
#include "platform/TimeZone.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <ctime>

namespace caelidor {

double universalOffsetDays() {
    // The offset is the one in force at this moment. At UTC+1 it is -60 minutes, which gives about
    // -0.0417 of a day.
    return localToUniversalMinutes(std::time(nullptr)) * (1.0 / 1440);
}

JournalPanel::JournalPanel(QWidget* parent) : QFrame(parent), clock_(this) {
    makePanel(this, "journal", true);
    addButton_ = placed(new QPushButton(this), this, 0, 1, 172, 21);
    addButton_->setObjectName(QStringLiteral("addEntry"));
    addButton_->setToolTip(QStringLiteral("Nouvel événement"));
    addButton_->setIcon(QIcon(QPixmap::fromImage(newEntryGlyph())));
    QFrame* titlePanel = placed(newPanel(this, "journalTitle", false), this, 1, 23, 144, 21);
    auto* title = new QLabel(QStringLiteral("Journal d'événements"), titlePanel);
    title->setGeometry(0, 0, 144, 21);
    title->setAlignment(Qt::AlignCenter);
    saveButton_ = placed(new QPushButton(this), this, 146, 23, 26, 21);
    saveButton_->setObjectName(QStringLiteral("saveJournal"));
    saveButton_->setToolTip(QStringLiteral("Sauver sous..."));
    saveButton_->setIcon(QIcon(QPixmap::fromImage(saveGlyph())));
    text_ = placed(new QPlainTextEdit(this), this, 0, 45, 172, 97);
    text_->setObjectName(QStringLiteral("journalText"));
    text_->setFrameShape(QFrame::NoFrame);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control instead of typing a tab, so the keyboard can leave the
    // editor.
    text_->setTabChangesFocus(true);

    clock_.setObjectName(QStringLiteral("clock"));
    clock_.setInterval(500);
    // A coarse timer may fire 5 % early or late to save wake-ups: the clock keeps its
    // 500 ms.
    clock_.setTimerType(Qt::PreciseTimer);
    clock_.start();
    saveDialog_ = new SaveDialog(this);
    saveDialog_->setObjectName(QStringLiteral("saveDialog"));
    saveDialog_->filter = QStringLiteral("Texte (*.txt)");

    connect(&clock_, &QTimer::timeout, this, [this] { guarded([&] { showClock(); }); });
    connect(addButton_, &QPushButton::clicked, this, &JournalPanel::entryWanted);
    connect(saveButton_, &QPushButton::clicked, this, [this] { guarded([&] { saveAs(); }); });
}

QList<QWidget*> JournalPanel::tabOrder() const {
    return {addButton_, saveButton_, text_};
}

// An empty function puts the panel back on the system's local time.
void JournalPanel::setClock(std::function<QDateTime()> universalNow) {
    universalNow_ = std::move(universalNow);
}

DaysSince1899 JournalPanel::universalNow() const {
    // Converted first, so a clock may answer in any time zone.
    if (universalNow_) return daysFromQt(universalNow_().toUTC());
    return localNow() + universalOffsetDays();
}

// Only the timer calls this, so the button has no caption until the first tick and keeps the last
// time after stopClock().
void JournalPanel::showClock() {
    addButton_->setText(dateTimeText(universalNow()) + QStringLiteral(" TU"));
}

void JournalPanel::addEntry(bool horizontal, const AxisReadout& axis1, const AxisReadout& axis2) {
    // Read once, so that the stamp in the text and the date that picks the recovery file agree
    // even around midnight.
    const DaysSince1899 universal = universalNow();
    append(journalEntry(dateTimeText(universal), horizontal, axis1, axis2), universal);
    text_->setFocus(Qt::OtherFocusReason);
}

void JournalPanel::addNote(const QString& text) {
    const DaysSince1899 universal = universalNow();
    append({dateTimeText(universal) + QStringLiteral(" TU ") + text}, universal);
}

void JournalPanel::append(const QStringList& lines, DaysSince1899 universal) {
    // At the end whatever the caret; a last line the user left empty takes the first.
    QTextCursor end(text_->document());
    end.movePosition(QTextCursor::End);
    // One edit block makes the whole entry a single undo step.
    end.beginEditBlock();
    for (const QString& line : lines) {
        if (!end.block().text().isEmpty()) end.insertBlock();
        end.insertText(line);
    }
    end.endEditBlock();
    text_->setTextCursor(end);
    text_->ensureCursorVisible();

    keepInRecoveryFile(daysToQt(universal).date(), lines);
}

void JournalPanel::keepInRecoveryFile(QDate universalDate, const QStringList& lines) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString path = folder + QLatin1Char('/') + recoveryFileName(universalDate);
    // With no folder the path would lie in the root directory, so no write is tried.
    const QString error = folder.isEmpty() ? QStringLiteral("no per-user data folder")
                                           : appendToFile(path, journalFileBytes(lines));
    // Only the message is limited to one; each later entry still tries its write.
    if (error.isEmpty() || recoveryReported_) return;
    // The observer is at the eyepiece: say it once, where it does not get in the way.
    recoveryReported_ = true;
    std::fprintf(stderr, "caelidor: journal entries are not kept in %s: %s\n", qPrintable(path),
                 qPrintable(error));
}

void JournalPanel::saveAs() {
    if (!saveDialog_->exec(window())) return;
    saveDialog_->fileName = withJournalExtension(saveDialog_->fileName);
    // The raw text parts its blocks with U+2029, which journalLines() splits on, and keeps the
    // no-break spaces that toPlainText() would turn into plain ones.
    writeFileReplacing(saveDialog_->fileName,
                       journalFileBytes(journalLines(text_->document()->toRawText())));
}

} // namespace caelidor
