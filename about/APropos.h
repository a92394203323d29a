// The about-box component: names the file to describe and opens the about form on it.
#pragma once

#include "platform/DateTime.h"

#include <QObject>
#include <QString>

class TAPropos : public QObject {
    Q_OBJECT
public:
    // Creates the program's about form, hidden, unless one exists already.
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
    QObject* FOwner;
    QString FFilename;
    bool FOwnsForm = false;
};

namespace caelidor {

// The size of the named file in bytes, -1 when it cannot be found.
qint64 FileSizeOf(const QString& name);
// Its last write as local date and time, to two seconds as a directory entry keeps it;
// 0 when it cannot be found.
TDateTime FileDateOf(const QString& name);

} // namespace caelidor
