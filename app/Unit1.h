// The main window: every control, menu, timer and the serial port, and all state.
// Its members are defined in the folder of the subsystem they belong to; each group
// below names the file that holds it.
#pragma once

#include "coords/Angles.h"
#include "link/Frames.h"
#include "link/ReplyAssembler.h"

#include <QDate>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <QVector>
#include <bitset>
#include <cstdint>

class QAction;
class QActionGroup;
class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class TAPropos;

namespace caelidor {
class JournalPanel;
class Mount;
class TComPort;
class SharedLine;
class TSaveDialog;
class TImage;
class TShape;
struct AxisReadout;
class MotionKeyHook;
} // namespace caelidor

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, with their design names (app/Design.cpp).
    QWidget* ClientArea;
    QFrame *Panel1, *Panel2, *Panel3, *Panel6, *Panel7;
    QPushButton *Button1, *Button2;
    QToolButton *Activer, *SBAzmAlt, *SBADDec, *SpeedButton2;
    QButtonGroup* CoordinateButtons;
    caelidor::TImage *Image1, *Image2;
    caelidor::TShape* Shape1;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
    QLabel *Label9, *Label10, *Label11, *Label12, *Label13, *Label14, *Label15, *Label16;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8;
    QLineEdit *Edit9, *Edit10, *Edit11, *Edit12, *Edit13, *Edit15;
    QVector<QLineEdit*> EntryFields; // all fourteen
    caelidor::JournalPanel* journal;

    // Non-visual components. The mount owns the port, the line and the poll timer.
    caelidor::Mount* mount;
    QMenu* PopupMenu1;
    TAPropos* APropos1;

    // Main menu.
    QMenu *Communication1, *PortRS2321, *Configuration1, *RateMode1, *Trackrate1, *Commandes1;
    QMenu *Offset1, *Affichage1, *Evnements1, *Aide1;
    QAction *Activer1, *AzmAlt1, *ADDec1, *N1, *N2, *N3, *N4;
    QAction *RateMode10, *RateMode11, *RateMode12, *RateMode13;
    QAction *InverserX1, *InverserY1, *Mise01, *Mmoriser1, *Corriger1;
    QAction *Alwaysontop1, *Normal1, *Horizontal1, *Vertical1, *Ajouter1, *Sauver1, *APropos2;
    QActionGroup *PortGroup, *CoordinateGroup, *RateModeGroup, *LayoutGroup;
    QActionGroup *MenuRateGroup, *PopupRateGroup;
    QVector<QAction*> MenuRateItems, PopupRateItems;

    // State.
    std::uint8_t FPosition = 0;
    caelidor::TelescopeAngle FAxis1 = 0, FAxis2 = 0;
    bool FEditing = false;
    std::uint8_t FComNumber = 1;
    std::uint16_t FOffSetAzm = 0, FOffSetAlt = 0, FOffSetAD = 0, FOffSetDec = 0;
    double FPrevAzm = 0, FPrevAlt = 0, FPrevAD = 0, FPrevDec = 0;
    std::uint16_t FTrackRate = 0;
    // Where other programs reach the hand control through us (the settings' "Share" key;
    // CAELIDOR_SHARE wins over it).
    QString FShare;
    // Per key code: a handled press of the key has been seen and its release has not.
    std::bitset<65536> KeyHeld;
    // The user has been told, on this connection, what an old hand control lacks.
    bool FToldVersion = false;
    // Top and Left of the window's outer frame the last time it stood in its normal state
    // (neither minimised nor maximised): what the settings file keeps as the window place.
    std::int32_t WindowTop = 200, WindowLeft = 200;

    // Start-up, activation, shutdown (app/Unit1.cpp).
    void FormCreate();
    void FormActivate();
    void FormClose();
    void EndFromOutside();
    void FormKeyPress(QChar& Key);

    // Settings file and window place (app/Settings.cpp), layouts and always on top
    // (app/Layout.cpp).
    void LoadSettings();
    void SaveSettings();
    void RememberWindowPlace();
    void ApplyLayout(std::uint8_t index);
    void Normal1Click();
    void Horizontal1Click();
    void Vertical1Click();
    void Alwaysontop1Click();

    // Link: port menu and connect toggle (app/Connection.cpp); the mount writes every
    // frame and polls.
    void BuildPortMenu();
    void ComClick(QAction* Sender);
    void ActiverClick();
    void Activer1Click();
    void LineLost();
    void StartSharing();
    void ShowSharing(int clients);
    void ShowVersion();

    // Readout and entry panel, with the entry fields' focus and keys (app/Readout.cpp).
    void ShowAxis1Position(caelidor::TelescopeAngle Value);
    void ShowAxis2Position(caelidor::TelescopeAngle Value);
    void SetEditing(bool Editing);
    void SBAzmAltClick();
    void AzmAlt1Click();
    void ADDec1Click();
    void Panel6Click();
    void Edit6Enter();
    void Edit6Exit();
    bool horizontalMode() const;
    bool entryPanelEvent(QObject* watched, QEvent* e);

    // Readout texts, each drawing its dial on the way (app/Readout.cpp).
    caelidor::AxisReadout FormatAzimuth(caelidor::TelescopeAngle Angle);
    caelidor::AxisReadout FormatAltitude(caelidor::TelescopeAngle Angle);
    caelidor::AxisReadout FormatRightAscension(caelidor::TelescopeAngle Angle);
    caelidor::AxisReadout FormatDeclination(caelidor::TelescopeAngle Angle);

    // Dials (app/Dials.cpp).
    void DrawAzimuthDial(double V);
    void DrawAltitudeDial(double V);
    void DrawRightAscensionDial(double V);
    void DrawDeclinationDial(double V);

    // Manual slewing (app/Slewing.cpp; the key hook in app/KeyHook.cpp).
    void SendSlew(caelidor::Axis axis, caelidor::Direction direction);
    void SlewUp();
    void SlewDown();
    void SlewLeft();
    void SlewRight();
    void InverserX1Click();
    void InverserY1Click();
    void Image1MouseDown(Qt::MouseButton Button, int X, int Y);
    void Image2MouseDown(Qt::MouseButton Button, int X, int Y);
    void Image1MouseUp(Qt::MouseButton Button, int X, int Y);
    void Image2MouseUp(Qt::MouseButton Button, int X, int Y);
    void SpeedButton2Click();
    void MotionKeyDown(std::uint16_t Key);
    void MotionKeyUp(std::uint16_t Key);
    void InstallMotionKeyHook();
    void FormDeactivate();
    void EndHolds();
    void StopBeforeClose();

    // Tracking mode and slew rate (app/TrackMode.cpp).
    void RateModeClick(QAction* Sender);
    void SendTrackMode();
    std::uint8_t checkedTrackMode() const;
    void SetTrackRate(std::uint16_t Rate);
    void BuildRateMenus();
    void TrackSpeed1Click(QAction* Sender);
    void Button2Click();

    // GOTO and offsets (app/Goto.cpp).
    void Button1Click();
    void Mise01Click();
    void Mmoriser1Click();
    void Corriger1Click();
    std::uint16_t typedAxis1() const;
    std::uint16_t typedAxis2() const;

    // Journal (app/Journal.cpp; the panel in app/JournalPanel.cpp).
    void addJournalEntry();
    void InstallMenuShortcutFilter();
    // About box.
    void APropos2Click();

protected:
    // The ways from Qt into the handlers, with wireHandlers (app/Design.cpp).
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildDesign();
    void buildMenus();
    void wireHandlers();
    void applyTopmost();

    caelidor::MotionKeyHook* FKeyHook = nullptr;
};
