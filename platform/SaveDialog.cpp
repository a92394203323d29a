#include "platform/SaveDialog.h"

#include <QFileDialog>

namespace caelidor {

SaveDialog::SaveDialog(QObject* parent) : QObject(parent) {}

bool SaveDialog::exec(QWidget* parent) {
    const QString chosen = QFileDialog::getSaveFileName(parent, QString(), fileName, filter,
                                                        nullptr, QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty()) return false;
    fileName = chosen;
    return true;
}

} // namespace caelidor
