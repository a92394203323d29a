// Tracking mode and slew rate.
#include "app/Unit1.h"

#include "motion/TrackRates.h"
#include "mount/Mount.h"

#include <QAction>
#include <QActionGroup>
#include <QFrame>
#include <QMenu>
#include <QPushButton>

using namespace caelidor;

void TForm1::RateModeClick(QAction* Sender) {
    Sender->setChecked(true);
    SendTrackMode();
}

std::uint8_t TForm1::checkedTrackMode() const {
    std::uint8_t mode = 0;
    for (QAction* item : {RateMode10, RateMode11, RateMode12, RateMode13})
        if (item->isChecked()) mode = std::uint8_t(item->data().toInt());
    return mode;
}

// The checked mode, sent: it also ends every manual slew.
void TForm1::SendTrackMode() {
    mount->setTrackingMode(checkedTrackMode());
}

void TForm1::SetTrackRate(std::uint16_t Rate) {
    FTrackRate = Rate;
}

void TForm1::BuildRateMenus() {
    for (int n = 1; n <= int(TrackRateTable.size()); ++n) {
        const std::uint16_t rate = TrackRateTable[n - 1];
        const QString caption = trackRateCaption(n, rate);
        const QKeySequence key(Qt::Key(Qt::Key_F1 + n - 1));
        auto make = [&](QMenu* menu, QActionGroup* group, const QString& name) {
            QAction* item = menu->addAction(caption);
            item->setObjectName(name);
            item->setData(rate);
            item->setCheckable(true);
            item->setShortcut(key);
            group->addAction(item);
            return item;
        };
        PopupRateItems.append(
            make(PopupMenu1, PopupRateGroup, QStringLiteral("PopupRate%1").arg(n)));
        QAction* menuItem = make(Trackrate1, MenuRateGroup, QStringLiteral("TrackRate%1").arg(n));
        MenuRateItems.append(menuItem);
        // Both menus show F1..F9, but one live shortcut per key: the main menu's. The
        // popup's own answer only while it is open.
        PopupRateItems.back()->setShortcutContext(Qt::WidgetShortcut);
        menuItem->setShortcutContext(Qt::WindowShortcut);
    }
    TrackSpeed1Click(MenuRateItems[4]);
}

void TForm1::TrackSpeed1Click(QAction* Sender) {
    if (const int at = MenuRateItems.indexOf(Sender); at >= 0) PopupRateItems[at]->setChecked(true);
    if (const int at = PopupRateItems.indexOf(Sender); at >= 0) MenuRateItems[at]->setChecked(true);
    Sender->setChecked(true);
    SetTrackRate(std::uint16_t(Sender->data().toUInt()));
    Button2->setText(Sender->text());
}

void TForm1::Button2Click() {
    // The button's design place in its panel, taken as a point of the client area (the
    // panel sits at the origin): the popup opens one pixel right of it, just below it.
    const int border = Panel2->frameWidth();
    const QPoint corner = ClientArea->mapToGlobal(Button2->pos() - QPoint(border, border));
    PopupMenu1->popup(QPoint(corner.x() + 1, corner.y() + Button2->height() + 1));
}
