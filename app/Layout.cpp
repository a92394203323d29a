// The three window layouts and always on top.
#include "app/MainWindow.h"

#include "app/JournalPanel.h"
#include "app/PositionPanel.h"
#include "platform/Lamp.h"

#include <QAction>
#include <QFrame>
#include <QLayout>
#include <QWindow>

using namespace caelidor;

namespace {

struct LayoutRow {
    int dialSize;
    int journalLeft, journalTop;
    int axis1Left, axis1Top;
    int axis2Left, axis2Top;
    int clientHeight, clientWidth;
};

// Indexed by the layout's number, as the settings keep it.
constexpr LayoutRow LayoutTable[] = {
    {146, 0, 150, 180, 0, 180, 150, 298, 328}, // Normal: two columns
    {146, 180, 0, 360, 0, 510, 0, 148, 658},   // Horizontal: one row
    {176, 0, 150, 0, 300, 0, 480, 658, 178},   // Vertical: one column
};

// The link lamp sits this far inside the lower right corner of the axis-1 dial.
constexpr int LampInset = 16;

} // namespace

void MainWindow::applyLayout(std::uint8_t index) {
    layout_ = (index == 1 || index == 2) ? index : 0;
    const LayoutRow& row = LayoutTable[layout_];
    QAction* const items[] = {normalLayoutAction_, horizontalLayoutAction_, verticalLayoutAction_};
    items[layout_]->setChecked(true);

    journal_->move(row.journalLeft, row.journalTop);
    const QRect axis1(row.axis1Left, row.axis1Top, row.dialSize, row.dialSize);
    linkLamp_->move(axis1.x() + axis1.width() - LampInset, axis1.y() + axis1.height() - LampInset);
    position_->placeDials(axis1, QRect(row.axis2Left, row.axis2Top, row.dialSize, row.dialSize));
    // The window follows its fixed-size client area at once, not at the next layout pass.
    clientArea_->setFixedSize(row.clientWidth, row.clientHeight);
    layout()->activate();
}

// Changes the flag on the existing native window: setWindowFlag() would re-create it,
// which moves and activates it.
void MainWindow::applyTopmost() {
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, alwaysOnTopAction_->isChecked());
    overrideWindowFlags(flags);
    if (QWindow* window = windowHandle()) window->setFlags(flags);
}
