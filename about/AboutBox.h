// The about-box component: names the file to describe and opens the about form on it.
#pragma once

#include "platform/DateTime.h"

#include <QObject>
#include <QString>

class AboutDialog;

class AboutBox : public QObject {
    Q_OBJECT
public:
    // The program's about form is created, unless one exists already, when first opened.
    explicit AboutBox(QObject* owner);
    ~AboutBox() override;

    QString fileName() const { return fileName_; }
    void setFileName(const QString& name);

    // Fills the about form for Filename and shows it modally; nothing when the owner is
    // not a window or the file does not exist, and nothing when the file's version block
    // lacks its root or translation table.
    void open();

signals:
    // The about form stopped being the active window.
    void deactivated();

private:
    AboutDialog& form();

    QObject* owner_;
    QString fileName_;
    bool ownsForm_ = false;
    bool formReady_ = false; // the dialog is ours to use: created or found, and connected
};

namespace caelidor {

// The size of the named file in bytes, -1 when it cannot be found.
qint64 fileSizeOf(const QString& name);
// Its last write as local date and time, to two seconds as a directory entry keeps it;
// 0 when it cannot be found.
DaysSince1899 fileDateOf(const QString& name);

} // namespace caelidor
