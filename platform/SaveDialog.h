// The save-file dialog: one filter, no overwrite confirmation, the last name offered again.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace caelidor {

class SaveDialog : public QObject {
    Q_OBJECT
public:
    explicit SaveDialog(QObject* parent = nullptr);

    QString filter; // as the dialog shows it, e.g. "Texte (*.txt)"
    QString fileName;

    // Shows the dialog over parent; false when the user cancels (fileName is then kept).
    bool exec(QWidget* parent);
};

} // namespace caelidor
