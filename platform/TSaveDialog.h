// The save-file dialog: one filter, no overwrite confirmation, the last name offered again.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace caelidor {

class TSaveDialog : public QObject {
    Q_OBJECT
public:
    explicit TSaveDialog(QObject* parent = nullptr);

    QString Filter; // as the dialog shows it, e.g. "Texte (*.txt)"
    QString FileName;

    // Shows the dialog over parent; false when the user cancels (FileName is then kept).
    bool Execute(QWidget* parent);
};

} // namespace caelidor
