// The settings file: where it lives, read once at start-up, written once at shutdown, and
// the window place it keeps.
#include "app/MainWindow.h"

#include "app/IniFile.h"
#include "app/MotionPanel.h"
#include "app/PositionPanel.h"
#include "app/SettingsFiles.h"
#include "app/SkySide.h"
#include "app/WindowPlace.h"
#include "mount/Mount.h"
#include "platform/Application.h"
#include "platform/FileStream.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>

#include <cstdio>

using namespace caelidor;

namespace {

// Where the window opens when its stored place cannot be seen: this far into the primary screen.
constexpr QPoint DefaultPlace(200, 200);

QString settingsSection() {
    return QFileInfo(exePath()).completeBaseName();
}

// The executable's path with ".ini" for its extension, when that file is there or can be
// made there. A program installed where the user cannot write keeps the same file name in
// the user's configuration folder instead.
QString settingsPath() {
    const QFileInfo exe(exePath());
    const QFileInfo beside(exe.dir().filePath(exe.completeBaseName() + QStringLiteral(".ini")));
    if (beside.exists() || beside.isSymLink() || folderWritable(beside.path()))
        return beside.filePath();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(beside.fileName());
}

} // namespace

QString caelidor::fileBesideSettings(const QString& name) {
    return QFileInfo(settingsPath()).dir().filePath(name);
}

void MainWindow::loadSettings() {
    const IniFile ini(settingsPath());
    const QString section = settingsSection();
    // Said here once; the save at the end leaves such a path alone without a word.
    if (!ini.refusal().isEmpty())
        std::fprintf(stderr,
                     "caelidor: the settings file %s is %s: it is neither read nor written, "
                     "the defaults are used\n",
                     qPrintable(ini.fileName()), qPrintable(ini.refusal()));

    windowTop_ = ini.readInteger(section, QStringLiteral("Top"), windowTop_);
    windowLeft_ = ini.readInteger(section, QStringLiteral("Left"), windowLeft_);
    adjustSize();
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QSize titleBar(width(), style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QPoint place =
        reachablePlace(QPoint(windowLeft_, windowTop_), titleBar, screens,
                       (primary ? primary->geometry().topLeft() : QPoint()) + DefaultPlace);
    move(place);
    windowLeft_ = place.x();
    windowTop_ = place.y();

    alwaysOnTopAction_->setChecked(
        ini.readBool(section, QStringLiteral("AlwaysOnTop"), alwaysOnTopAction_->isChecked()));
    applyTopmost();
    applyLayout(std::uint8_t(ini.readInteger(section, QStringLiteral("Position"), 0)));
    invertXAction_->setChecked(ini.readBool(section, QStringLiteral("InverserX"), false));
    invertYAction_->setChecked(ini.readBool(section, QStringLiteral("InverserY"), false));
    nightVisionAction_->setChecked(ini.readBool(section, QStringLiteral("NightVision"), false));
    if (nightVisionAction_->isChecked()) applyNightVision();

    portNumber_ = std::uint8_t(ini.readInteger(section, QStringLiteral("COM"), 1));
    for (QAction* item : portMenu_->actions()) {
        const bool chosen = item->data().toInt() == portNumber_;
        item->setChecked(chosen);
        if (chosen) connectButton_->setToolTip(QStringLiteral("Connexion RS232 : ") + item->text());
    }
    mount_->selectPort(portNumber_);

    PositionPanel::Offsets offsets;
    offsets.azimuth = std::uint16_t(ini.readInteger(section, QStringLiteral("OffSetAzm"), 0));
    offsets.altitude = std::uint16_t(ini.readInteger(section, QStringLiteral("OffSetAlt"), 0));
    offsets.rightAscension = std::uint16_t(ini.readInteger(section, QStringLiteral("OffSetAD"), 0));
    offsets.declination = std::uint16_t(ini.readInteger(section, QStringLiteral("OffSetDec"), 0));
    position_->setOffsets(offsets);
    share_ = ini.readString(section, QStringLiteral("Share"), QString());
    sky_->readSettings(ini, section);
}

void MainWindow::saveSettings() {
    const QString path = settingsPath();
    // A file made read-only keeps the settings it has.
    if (fileIsReadOnly(path)) return;
    const QString section = settingsSection();

    IniFile ini(path);
    if (!ini.refusal().isEmpty()) return;
    ini.writeInteger(section, QStringLiteral("Top"), windowTop_);
    ini.writeInteger(section, QStringLiteral("Left"), windowLeft_);
    ini.writeBool(section, QStringLiteral("AlwaysOnTop"), alwaysOnTopAction_->isChecked());
    ini.writeInteger(section, QStringLiteral("Position"), layout_);
    ini.writeBool(section, QStringLiteral("InverserX"), invertXAction_->isChecked());
    ini.writeBool(section, QStringLiteral("InverserY"), invertYAction_->isChecked());
    ini.writeInteger(section, QStringLiteral("COM"), portNumber_);
    const PositionPanel::Offsets& offsets = position_->offsets();
    ini.writeInteger(section, QStringLiteral("OffSetAzm"), offsets.azimuth);
    ini.writeInteger(section, QStringLiteral("OffSetAlt"), offsets.altitude);
    ini.writeInteger(section, QStringLiteral("OffSetAD"), offsets.rightAscension);
    ini.writeInteger(section, QStringLiteral("OffSetDec"), offsets.declination);
    // Files from before night vision stay as they were until it is first turned on.
    const QString nightKey = QStringLiteral("NightVision");
    if (nightVisionAction_->isChecked() || !ini.readString(section, nightKey, QString()).isNull())
        ini.writeBool(section, nightKey, nightVisionAction_->isChecked());
    // Only a file that names a share carries the key.
    if (!share_.isEmpty()) ini.writeString(section, QStringLiteral("Share"), share_);
    sky_->writeSettings(ini, section);
    // The configuration folder is made on the first save there.
    QDir().mkpath(QFileInfo(path).path());
    ini.updateFile();
}

void MainWindow::rememberWindowPlace() {
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    windowTop_ = pos().y();
    windowLeft_ = pos().x();
}
