/*
 * Wraps Qt's static save dialog: FileName goes in as the suggestion and is replaced by the choice,
 * unless an empty string comes back.
 */
#include "platform/TSaveDialog.h"

#include <QFileDialog>

namespace caelidor {

TSaveDialog::TSaveDialog(QObject* parent) : QObject(parent) {}

bool TSaveDialog::Execute(QWidget* parent) {
    const QString chosen = QFileDialog::getSaveFileName(parent, QString(), FileName, Filter,
                                                        nullptr, QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty()) return false;
    FileName = chosen;
    return true;
}

} // namespace caelidor
