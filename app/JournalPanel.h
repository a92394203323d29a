// The event journal: a button that adds an entry stamped in universal time (the clock
// runs on its caption), the text the user keeps, and saving that text to a file. Each
// entry also goes to the day's recovery file at once, so a crash loses none.
#pragma once

#include "coords/Angles.h"
#include "platform/DateTime.h"

#include <QDate>
#include <QDateTime>
#include <QFrame>
#include <QTimer>

#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace caelidor {

class SaveDialog;

class JournalPanel : public QFrame {
    Q_OBJECT
public:
    explicit JournalPanel(QWidget* parent);

    // Appends the entry for this moment with the readout as the window shows it.
    void addEntry(bool horizontal, const AxisReadout& axis1, const AxisReadout& axis2);
    // Appends one line, stamped as the entries are, that the program itself has to say.
    void addNote(const QString& text);
    // Where the time comes from: universal time now (the program's one clock).
    void setClock(std::function<QDateTime()> universalNow);
    // Asks where, then writes the whole text there. Throws when the file cannot be written.
    void saveAs();
    void stopClock() { clock_.stop(); }
    // Its controls in keyboard order, for the window's tab chain.
    QList<QWidget*> tabOrder() const;

signals:
    // The user asked for an entry: the window answers with addEntry().
    void entryWanted();

private:
    void showClock();
    DaysSince1899 universalNow() const;
    void append(const QStringList& lines, DaysSince1899 universal);
    void keepInRecoveryFile(QDate universalDate, const QStringList& lines);

    QPushButton* addButton_;
    QPushButton* saveButton_;
    QPlainTextEdit* text_;
    QTimer clock_;
    std::function<QDateTime()> universalNow_;
    SaveDialog* saveDialog_;
    bool recoveryReported_ = false; // a failed recovery write has been said on stderr
};

// Minutes to add to local time for universal time, as a fraction of a day.
double universalOffsetDays();

} // namespace caelidor
