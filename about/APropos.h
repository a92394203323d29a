// The about-box component: names the file to describe and opens the about form on it.
#pragma once

#include "platform/DateTime.h"

#include <QObject>
#include <QString>

class TAbout;

class TAPropos : public QObject {
    Q_OBJECT
public:
    // The program's about form is created, unless one exists already, when first opened.
    explicit TAPropos(QObject* owner);
    ~TAPropos() override;

    QString Filename() const { return FFilename; }
    void SetFilename(const QString& name);

    // Fills the about form for Filename and shows it modally; nothing when the owner is
    // not a window or the file does not exist, and nothing when the file's version block
    // lacks its root or translation table.
    void OpenDlg();

signals:
    // The about form stopped being the active window.
    void Deactivated();

private:
    TAbout& form();

    QObject* FOwner;
    QString FFilename;
    bool FOwnsForm = false;
    bool FForm = false; // About is ours to use: created or found, and connected
};

namespace caelidor {

// The size of the named file in bytes, -1 when it cannot be found.
qint64 FileSizeOf(const QString& name);
// Its last write as local date and time, to two seconds as a directory entry keeps it;
// 0 when it cannot be found.
TDateTime FileDateOf(const QString& name);

} // namespace caelidor
