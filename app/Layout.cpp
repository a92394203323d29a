// The three window layouts and always on top.
#include "app/Unit1.h"

#include "app/JournalPanel.h"

#include "coords/Angles.h"
#include "platform/TImage.h"
#include "platform/TShape.h"

#include <QAction>
#include <QFrame>
#include <QLayout>
#include <QWindow>

using namespace caelidor;

namespace {

struct LayoutRow {
    int DialSize;
    int journalLeft, journalTop;
    int Image1Left, Image1Top;
    int Image2Left, Image2Top;
    int ClientHeight, ClientWidth;
};

// Indexed by FPosition.
constexpr LayoutRow LayoutTable[] = {
    {146, 0, 150, 180, 0, 180, 150, 298, 328}, // Normal: two columns
    {146, 180, 0, 360, 0, 510, 0, 148, 658},   // Horizontal: one row
    {176, 0, 150, 0, 300, 0, 480, 658, 178},   // Vertical: one column
};

// The link lamp sits this far inside the lower right corner of the axis-1 dial.
constexpr int LampInset = 16;

} // namespace

void TForm1::ApplyLayout(std::uint8_t index) {
    FPosition = (index == 1 || index == 2) ? index : 0;
    const LayoutRow& row = LayoutTable[FPosition];
    QAction* const items[] = {Normal1, Horizontal1, Vertical1};
    items[FPosition]->setChecked(true);

    journal->move(row.journalLeft, row.journalTop);
    Image1->setGeometry(row.Image1Left, row.Image1Top, row.DialSize, row.DialSize);
    Shape1->move(Image1->x() + Image1->width() - LampInset,
                 Image1->y() + Image1->height() - LampInset);
    Image2->setGeometry(row.Image2Left, row.Image2Top, row.DialSize, row.DialSize);

    // The window follows its fixed-size client area at once, not at the next layout pass.
    ClientArea->setFixedSize(row.ClientWidth, row.ClientHeight);
    layout()->activate();

    if (horizontalMode()) {
        DrawAzimuthDial(azimuthReadout(FAxis1).dialValue);
        DrawAltitudeDial(altitudeReadout(FAxis2).dialValue);
    } else {
        DrawRightAscensionDial(rightAscensionReadout(FAxis1).dialValue);
        DrawDeclinationDial(declinationReadout(FAxis2).dialValue);
    }
}

void TForm1::Normal1Click() {
    ApplyLayout(0);
}

void TForm1::Horizontal1Click() {
    ApplyLayout(1);
}

void TForm1::Vertical1Click() {
    ApplyLayout(2);
}

void TForm1::Alwaysontop1Click() {
    Alwaysontop1->setChecked(!Alwaysontop1->isChecked());
    applyTopmost();
}

// Changes the flag on the existing native window: setWindowFlag() would re-create it,
// which moves and activates it.
void TForm1::applyTopmost() {
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, Alwaysontop1->isChecked());
    overrideWindowFlags(flags);
    if (QWindow* window = windowHandle()) window->setFlags(flags);
}
