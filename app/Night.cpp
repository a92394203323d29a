// Night vision: the application's style, palette and cursor, and what the window draws in
// its own colours (the dials, the lamp, the fields' grounds).
#include "app/MainWindow.h"

#include "app/PositionPanel.h"
#include "platform/Lamp.h"
#include "platform/NightVision.h"

#include <QAction>

using namespace caelidor;

void MainWindow::applyNightVision() {
    const bool night = nightVisionAction_->isChecked();
    setNightVision(night);
    position_->setNight(night);
    showLamp(lamp_);
}

void MainWindow::showLamp(LampState state) {
    lamp_ = state;
    linkLamp_->setBrushColor(lampColour(state, nightVision()));
}
