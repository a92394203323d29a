// The poll's tick: the mount asks the position in the frame the window shows.
#include "app/Unit1.h"

#include "mount/Mount.h"

#include <QToolButton>

using namespace caelidor;

void TForm1::Timer1Timer() {
    mount->setPositionKind(SBAzmAlt->isChecked() ? PositionKind::Horizontal
                                                 : PositionKind::Equatorial);
    mount->poll();
}
