// The settings file: where it lives, read once at start-up, written once at shutdown, and
// the window place it keeps.
#include "app/Unit1.h"

#include "app/IniFile.h"
#include "app/WindowPlace.h"
#include "platform/Application.h"
#include "mount/Mount.h"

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
#include <unistd.h>

using namespace caelidor;

namespace {

// Where the window opens when its stored place cannot be seen: this far into the primary screen.
constexpr QPoint DefaultPlace(200, 200);

QString settingsSection() {
    return QFileInfo(ExeName()).completeBaseName();
}

bool folderWritable(const QString& folder) {
    return QFileInfo(folder).isDir() &&
           ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// The executable's path with ".ini" for its extension, when that file is there or can be
// made there. A program installed where the user cannot write keeps the same file name in
// the user's configuration folder instead.
QString settingsPath() {
    const QFileInfo exe(ExeName());
    const QFileInfo beside(exe.dir().filePath(exe.completeBaseName() + QStringLiteral(".ini")));
    if (beside.exists() || beside.isSymLink() || folderWritable(beside.path()))
        return beside.filePath();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(beside.fileName());
}

} // namespace

void TForm1::LoadSettings() {
    const TMemIniFile ini(settingsPath());
    const QString section = settingsSection();
    // Said here once; the save at the end leaves such a path alone without a word.
    if (!ini.Refusal().isEmpty())
        std::fprintf(stderr,
                     "caelidor: the settings file %s is %s: it is neither read nor written, "
                     "the defaults are used\n",
                     qPrintable(ini.FileName()), qPrintable(ini.Refusal()));

    WindowTop = ini.ReadInteger(section, QStringLiteral("Top"), WindowTop);
    WindowLeft = ini.ReadInteger(section, QStringLiteral("Left"), WindowLeft);
    adjustSize();
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QSize titleBar(width(), style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QPoint place =
        reachablePlace(QPoint(WindowLeft, WindowTop), titleBar, screens,
                       (primary ? primary->geometry().topLeft() : QPoint()) + DefaultPlace);
    move(place);
    WindowLeft = place.x();
    WindowTop = place.y();

    Alwaysontop1->setChecked(
        ini.ReadBool(section, QStringLiteral("AlwaysOnTop"), Alwaysontop1->isChecked()));
    applyTopmost();
    ApplyLayout(std::uint8_t(ini.ReadInteger(section, QStringLiteral("Position"), 0)));
    InverserX1->setChecked(ini.ReadBool(section, QStringLiteral("InverserX"), false));
    InverserY1->setChecked(ini.ReadBool(section, QStringLiteral("InverserY"), false));

    FComNumber = std::uint8_t(ini.ReadInteger(section, QStringLiteral("COM"), 1));
    for (QAction* item : PortRS2321->actions()) {
        const bool chosen = item->data().toInt() == FComNumber;
        item->setChecked(chosen);
        if (chosen) Activer->setToolTip(QStringLiteral("Connexion RS232 : ") + item->text());
    }
    mount->selectPort(FComNumber);

    FOffSetAzm = std::uint16_t(ini.ReadInteger(section, QStringLiteral("OffSetAzm"), 0));
    FOffSetAlt = std::uint16_t(ini.ReadInteger(section, QStringLiteral("OffSetAlt"), 0));
    FOffSetAD = std::uint16_t(ini.ReadInteger(section, QStringLiteral("OffSetAD"), 0));
    FOffSetDec = std::uint16_t(ini.ReadInteger(section, QStringLiteral("OffSetDec"), 0));
    FShare = ini.ReadString(section, QStringLiteral("Share"), QString());
}

void TForm1::SaveSettings() {
    const QString path = settingsPath();
    // A file made read-only keeps the settings it has.
    if (fileIsReadOnly(path)) return;
    const QString section = settingsSection();

    TMemIniFile ini(path);
    if (!ini.Refusal().isEmpty()) return;
    ini.WriteInteger(section, QStringLiteral("Top"), WindowTop);
    ini.WriteInteger(section, QStringLiteral("Left"), WindowLeft);
    ini.WriteBool(section, QStringLiteral("AlwaysOnTop"), Alwaysontop1->isChecked());
    ini.WriteInteger(section, QStringLiteral("Position"), FPosition);
    ini.WriteBool(section, QStringLiteral("InverserX"), InverserX1->isChecked());
    ini.WriteBool(section, QStringLiteral("InverserY"), InverserY1->isChecked());
    ini.WriteInteger(section, QStringLiteral("COM"), FComNumber);
    ini.WriteInteger(section, QStringLiteral("OffSetAzm"), FOffSetAzm);
    ini.WriteInteger(section, QStringLiteral("OffSetAlt"), FOffSetAlt);
    ini.WriteInteger(section, QStringLiteral("OffSetAD"), FOffSetAD);
    ini.WriteInteger(section, QStringLiteral("OffSetDec"), FOffSetDec);
    // Only a file that names a share carries the key.
    if (!FShare.isEmpty()) ini.WriteString(section, QStringLiteral("Share"), FShare);
    // The configuration folder is made on the first save there.
    QDir().mkpath(QFileInfo(path).path());
    ini.UpdateFile();
}

void TForm1::RememberWindowPlace() {
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    WindowTop = pos().y();
    WindowLeft = pos().x();
}
