#include "platform/SaveDialog.h"

#include "platform/NightVision.h"

#include <QFileDialog>

namespace caelidor {

SaveDialog::SaveDialog(QObject* parent) : QObject(parent) {}

bool SaveDialog::exec(QWidget* parent) {
    // The system's own dialog would be drawn in the day's colours.
    QFileDialog::Options options = QFileDialog::DontConfirmOverwrite;
    if (nightVision()) options |= QFileDialog::DontUseNativeDialog;
    const QString chosen =
        QFileDialog::getSaveFileName(parent, QString(), fileName, filter, nullptr, options);
    if (chosen.isEmpty()) return false;
    fileName = chosen;
    return true;
}

} // namespace caelidor
