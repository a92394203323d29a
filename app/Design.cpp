// The window's design: every control at its place, every menu item, and all the ways
// from Qt into the handlers.
#include "app/Unit1.h"

#include "mount/Mount.h"

#include "about/APropos.h"
#include "about/Pictures.h"
#include "app/JournalPanel.h"
#include "app/PanelKit.h"

#include "platform/ComPort.h"
#include "platform/ErrorBox.h"
#include "platform/TImage.h"
#include "platform/TSaveDialog.h"
#include "platform/TShape.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace caelidor;

namespace {

// The client area ends 4 pixels past its furthest controls: the dials start at 180 and are 146
// wide, so 180 + 146 + 4 = 330, and the lower row gives 150 + 146 + 4 = 300. Moving or enlarging a
// control there means changing these too.
constexpr int ClientWidth = 330;
constexpr int ClientHeight = 300;

// Checkable and text-only are the defaults here; a caller wanting a momentary button or an icon
// must change them afterwards, as SpeedButton2 and Activer do. The parent owns the button.
QToolButton* newSpeedButton(QWidget* parent, const char* name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus); // speed buttons never take the keyboard focus
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

// The name is read as Latin-1 and so stays plain, while the caption is a QString and may hold
// accents. The label has no size yet: the caller places it or calls adjustSize.
QLabel* newLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The length limit also holds for text set later by the program: a longer string is cut to
// maxLength characters, so "123" in a two-character field becomes "12".
QLineEdit* newEdit(QWidget* parent, const char* name, int maxLength, const char* text) {
    auto* edit = new QLineEdit(QLatin1String(text), parent);
    edit->setObjectName(QLatin1String(name));
    edit->setFrame(false);
    edit->setMaxLength(maxLength);
    // QLineEdit keeps a hidden side margin whatever the frame: "000" must fit in 21 pixels.
    edit->setTextMargins(-2, 0, -2, 0);
    edit->setAutoFillBackground(true);
    return edit;
}

QIcon connectGlyph() {
    QPixmap pixmap(32, 32);
    // A new QPixmap holds undefined pixels, so it is cleared before painting; transparent lets the
    // button's own background show around the shape.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A nine-pin D-sub connector seen from the front.
    const QPolygonF shell({{3, 9}, {29, 9}, {25, 23}, {7, 23}});
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(QColor(170, 170, 180));
    p.drawPolygon(shell);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    // The upper row has five pins at x = 8, 12, 16, 20 and 24, the lower four at 10, 14, 18 and
    // 22: the same step of 4, shifted by 2 so that each lower pin sits between two upper ones.
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(8 + 4 * i, 13.5), 1.4, 1.4);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(10 + 4 * i, 18.5), 1.4, 1.4);
    return QIcon(pixmap);
}

QIcon stopGlyph() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // The square covers pixels 2 to 13 each way, which leaves a clear border of 2 pixels in the
    // 16-pixel picture.
    p.fillRect(2, 2, 12, 12, QColor(128, 0, 0));
    return QIcon(pixmap);
}

} // namespace

// The order matters. The controls and menus must exist before wireHandlers connects them, and the
// initial check marks set while building reach no handler because nothing is connected yet.
// FormCreate comes last and finds everything built and wired.
TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Caelidor"));
    setWindowIcon(programIconSet());
    // Set before any child is made: children inherit this font, and buildDesign sizes some
    // captions from it with adjustSize.
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    // CustomizeWindowHint switches off the default title bar buttons, so just the hints listed
    // appear. There is no maximise button, since the window's size is fixed.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    buildDesign();
    buildMenus();
    wireHandlers();
    FormCreate();
}

// The port closes with the children, and what it and the line report then would reach a
// window half torn down: they are cut off first.
TForm1::~TForm1() {
    // A destructor's body runs before the base class deletes the children, so the mount still
    // exists here. Naming the window as receiver drops the lambda connections too, because they
    // were made with the window as their context.
    mount->disconnect(this);
}

// Fills the members that buildMenus, wireHandlers and the handlers use, so it must run first.
// Positions count from the parent's corner: Panel3 lies at y = 50 in ClientArea, and its buttons
// start again at 1, 1.
void TForm1::buildDesign() {
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientArea->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(ClientArea);
    // The window takes its size from its layout's size hint and can't be resized by the user. It
    // follows ClientArea's fixed size, with room for the menu bar added.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Rate button and connect toggle.
    Panel2 = placed(newPanel(ClientArea, "Panel2", true), ClientArea, 0, 0, 176, 46);
    Button2 = placed(new QPushButton(QStringLiteral("Track rate"), Panel2), Panel2, 1, 1, 129, 41);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setToolTip(QStringLiteral("Track rate"));
    Activer = placed(newSpeedButton(Panel2, "Activer"), Panel2, 131, 1, 41, 41);
    Activer->setToolTip(QStringLiteral("Connexion RS232"));
    Activer->setIcon(connectGlyph());
    // The glyph is drawn 32 pixels wide, so the same icon size shows it whole instead of scaled to
    // the style's default; it fits in the 41-pixel button.
    Activer->setIconSize(QSize(32, 32));
    Activer->setToolButtonStyle(Qt::ToolButtonIconOnly);

    // Coordinate mode and stop.
    Panel3 = placed(newPanel(ClientArea, "Panel3", true), ClientArea, 0, 50, 176, 46);
    SBAzmAlt = placed(newSpeedButton(Panel3, "SBAzmAlt"), Panel3, 1, 1, 64, 41);
    SBAzmAlt->setText(QStringLiteral("Azm / Alt"));
    SBAzmAlt->setToolTip(QStringLiteral("Coordonnées azimutales"));
    // An exclusive group doesn't check a button by itself, and the GOTO and offset handlers do
    // nothing when neither mode is checked, so one must be checked from the start. It has to agree
    // with Panel7 being hidden and with AzmAlt1 being checked in buildMenus.
    SBAzmAlt->setChecked(true);
    SBADDec = placed(newSpeedButton(Panel3, "SBADDec"), Panel3, 66, 1, 64, 41);
    SBADDec->setText(QStringLiteral("AD / Dec"));
    SBADDec->setToolTip(QStringLiteral("Coordonnées équatoriales"));
    CoordinateButtons = new QButtonGroup(this);
    CoordinateButtons->setExclusive(true);
    CoordinateButtons->addButton(SBAzmAlt);
    CoordinateButtons->addButton(SBADDec);
    SpeedButton2 = placed(newSpeedButton(Panel3, "SpeedButton2"), Panel3, 131, 1, 41, 41);
    // Stop is a momentary command, so it drops the checkable state newSpeedButton gives and never
    // stays pressed in.
    SpeedButton2->setCheckable(false);
    SpeedButton2->setIcon(stopGlyph());
    SpeedButton2->setToolButtonStyle(Qt::ToolButtonIconOnly);

    // Entry panels and GOTO.
    Panel1 = placed(newPanel(ClientArea, "Panel1", true), ClientArea, 0, 100, 176, 46);
    // Panel6 and Panel7 lie on the same spot in Panel1, one for each coordinate mode, so just one
    // of them may be visible at a time.
    Panel6 = placed(newPanel(Panel1, "Panel6", false), Panel1, 1, 1, 129, 41);
    Panel7 = placed(newPanel(Panel1, "Panel7", false), Panel1, 1, 1, 127, 41);
    Panel7->hide();
    Button1 = placed(new QPushButton(QStringLiteral("GOTO"), Panel1), Panel1, 131, 1, 41, 41);
    Button1->setObjectName(QStringLiteral("Button1"));

    Label15 = newLabel(Panel6, "Label15", QStringLiteral("Azm :"));
    Label16 = newLabel(Panel6, "Label16", QStringLiteral("Alt :"));
    Label15->move(5, 5);
    Label16->move(5, 23);
    // Edit6 to Edit8 are read in Goto.cpp as whole degrees, minutes and seconds of the first axis,
    // which has no sign. The second axis takes its sign from Edit5 and its numbers from Edit9 to
    // Edit11.
    Edit6 = placed(newEdit(Panel6, "Edit6", 3, "000"), Panel6, 45, 5, 21, 13);
    Edit7 = placed(newEdit(Panel6, "Edit7", 2, "00"), Panel6, 75, 5, 16, 13);
    Edit8 = placed(newEdit(Panel6, "Edit8", 2, "00"), Panel6, 102, 5, 16, 13);
    Edit5 = placed(newEdit(Panel6, "Edit5", 1, "+"), Panel6, 36, 23, 6, 13);
    Edit9 = placed(newEdit(Panel6, "Edit9", 3, "000"), Panel6, 45, 23, 21, 13);
    Edit10 = placed(newEdit(Panel6, "Edit10", 2, "00"), Panel6, 75, 23, 16, 13);
    Edit11 = placed(newEdit(Panel6, "Edit11", 2, "00"), Panel6, 102, 23, 16, 13);

    Label1 = newLabel(Panel7, "Label1", QStringLiteral("AD :"));
    Label2 = newLabel(Panel7, "Label2", QStringLiteral("Dec :"));
    Label1->move(5, 5);
    Label2->move(5, 23);
    // Edit1 to Edit3 are the first axis in hours, hence two digits in Edit1 instead of three.
    // Edit4 is the sign of the second axis, whose degrees, minutes and seconds are Edit12, Edit13
    // and Edit15.
    Edit1 = placed(newEdit(Panel7, "Edit1", 2, "00"), Panel7, 51, 5, 16, 13);
    Edit2 = placed(newEdit(Panel7, "Edit2", 2, "00"), Panel7, 75, 5, 16, 13);
    Edit3 = placed(newEdit(Panel7, "Edit3", 2, "00"), Panel7, 102, 5, 16, 13);
    Edit4 = placed(newEdit(Panel7, "Edit4", 1, "+"), Panel7, 36, 23, 6, 13);
    Edit12 = placed(newEdit(Panel7, "Edit12", 3, "000"), Panel7, 45, 23, 21, 13);
    Edit13 = placed(newEdit(Panel7, "Edit13", 2, "00"), Panel7, 75, 23, 16, 13);
    Edit15 = placed(newEdit(Panel7, "Edit15", 2, "00"), Panel7, 102, 23, 16, 13);
    for (QLabel* caption : {Label15, Label16, Label1, Label2})
        caption->adjustSize();

    const QString degree = QString(QChar(0x00B0));
    // The label is given by the address of its member, since the QLabel itself is made only in the
    // loop below. The panel is copied as a pointer, so the table must come after both panels have
    // been created.
    struct Unit {
        QLabel** label;
        QWidget* panel;
        const char* name;
        QString text;
        int x, y;
    };
    const Unit units[] = {
        {&Label9, Panel6, "Label9", degree, 64, 5},
        {&Label10, Panel6, "Label10", QStringLiteral("'"), 89, 5},
        {&Label11, Panel6, "Label11", QStringLiteral("\""), 114, 5},
        {&Label12, Panel6, "Label12", degree, 64, 23},
        {&Label13, Panel6, "Label13", QStringLiteral("'"), 89, 23},
        {&Label14, Panel6, "Label14", QStringLiteral("\""), 114, 23},
        {&Label3, Panel7, "Label3", QStringLiteral("h"), 64, 5},
        {&Label4, Panel7, "Label4", QStringLiteral("m"), 89, 5},
        {&Label5, Panel7, "Label5", QStringLiteral("s"), 114, 5},
        {&Label6, Panel7, "Label6", degree, 64, 23},
        {&Label7, Panel7, "Label7", QStringLiteral("'"), 89, 23},
        {&Label8, Panel7, "Label8", QStringLiteral("\""), 114, 23},
    };
    // The unit labels overlap the fields on their left. Edit6 spans 45 to 66 and its degree sign
    // 64 to 75, where Edit7 starts; the text is centred in those 11 pixels, so it still shows
    // beside the field.
    for (const Unit& u : units) {
        *u.label = placed(newLabel(u.panel, u.name, u.text), u.panel, u.x, u.y, 11, 13);
        (*u.label)->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // Under the fields they touch, as captions are under edit boxes: a field's new text
        // then repaints the field alone, not the caption beside it.
        (*u.label)->lower();
    }
    // wireHandlers installs the window's event filter on the fields in this list. A new entry
    // field must be added here, or its events never reach entryPanelEvent, and also to the
    // keyboard order below.
    EntryFields = {Edit5, Edit6, Edit7, Edit8, Edit9,  Edit10, Edit11,
                   Edit1, Edit2, Edit3, Edit4, Edit12, Edit13, Edit15};

    // Journal.
    journal = placed(new JournalPanel(ClientArea), ClientArea, 0, 150, 176, 146);

    // Dials and link lamp.
    Image1 = placed(new TImage(ClientArea), ClientArea, 180, 0, 146, 146);
    // Dials.cpp passes the image's width alone to dialPicture, so the width is what sets the scale
    // of a dial.
    Image1->setObjectName(QStringLiteral("Image1"));
    Image2 = placed(new TImage(ClientArea), ClientArea, 180, 150, 146, 146);
    Image2->setObjectName(QStringLiteral("Image2"));
    // The lamp's place, 310, 130, lies inside Image1's area. Siblings made later are stacked above
    // earlier ones, so it must be created after the image or the dial would cover it.
    Shape1 = placed(new TShape(ClientArea), ClientArea, 310, 130, 11, 11);
    Shape1->setObjectName(QStringLiteral("Shape1"));

    // Keyboard order: Panel7's fields, Panel6's, then GOTO; hidden fields are skipped.
    QList<QWidget*> order = {Button2, Edit1, Edit2, Edit3,  Edit4,  Edit12, Edit13, Edit15,
                             Edit6,   Edit7, Edit8, Edit5,  Edit9,  Edit10, Edit11, Button1};
    // The journal's own controls follow GOTO, in the order the panel gives them. The chain is then
    // built pair by pair from the front, because setTabOrder only puts its second widget right
    // after its first.
    order += journal->tabOrder();
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The port, the line and the poll belong to the mount.
    mount = new Mount(this);
    mount->setObjectName(QStringLiteral("mount"));
    // Created here, though the menu opens it later, because wireHandlers connects its Deactivated
    // signal. The window is its parent and deletes it.
    APropos1 = new TAPropos(this);
    APropos1->setObjectName(QStringLiteral("APropos1"));
}

// Builds the menu bar and the separate popup, and sets the initial marks. It connects nothing:
// wireHandlers does that through the members filled here.
void TForm1::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    auto item = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    // Only creates the menu: the caller must still pass it to addMenu for it to appear. The entry
    // that opens it gets its own name, so that PortRS2321 is the menu and PortRS2321Item the line
    // in its parent menu.
    auto submenu = [](QWidget* parent, const char* name, const QString& caption) {
        auto* menu = new QMenu(caption, parent);
        menu->setObjectName(QLatin1String(name));
        menu->menuAction()->setObjectName(QLatin1String(name) + QStringLiteral("Item"));
        return menu;
    };
    auto separator = [](QMenu* menu, const char* name) {
        QAction* action = menu->addSeparator();
        action->setObjectName(QLatin1String(name));
        return action;
    };
    // An action group is exclusive by default, so joining it is enough to make the items exclude
    // one another.
    auto radio = [](QActionGroup* group, QAction* action) {
        action->setCheckable(true);
        group->addAction(action);
    };

    Communication1 = submenu(bar, "Communication1", QStringLiteral("Communication"));
    bar->addMenu(Communication1);
    Activer1 = item(Communication1, "Activer1", QStringLiteral("Activer"));
    Activer1->setCheckable(true);
    PortRS2321 = submenu(Communication1, "PortRS2321", QStringLiteral("Port RS232"));
    Communication1->addMenu(PortRS2321);
    // The group is still empty here. Its triggered signal is connected once in wireHandlers and
    // covers actions that join at any later time, which need no connection of their own. The same
    // goes for MenuRateGroup and PopupRateGroup.
    PortGroup = new QActionGroup(this);

    Configuration1 = submenu(bar, "Configuration1", QStringLiteral("Options"));
    bar->addMenu(Configuration1);
    CoordinateGroup = new QActionGroup(this);
    AzmAlt1 = item(Configuration1, "AzmAlt1", QStringLiteral("Azm / Alt"));
    ADDec1 = item(Configuration1, "ADDec1", QStringLiteral("AD / Dec"));
    radio(CoordinateGroup, AzmAlt1);
    radio(CoordinateGroup, ADDec1);
    // This group and the SBAzmAlt button group don't know of each other, so Qt keeps neither in
    // step with the other: both must start on the same mode, and a change of mode has to update
    // both.
    AzmAlt1->setChecked(true);
    N1 = separator(Configuration1, "N1");

    RateMode1 = submenu(Configuration1, "RateMode1", QStringLiteral("Track mode"));
    Configuration1->addMenu(RateMode1);
    RateModeGroup = new QActionGroup(this);
    RateMode10 = item(RateMode1, "RateMode10", QStringLiteral("(None)"));
    RateMode11 = item(RateMode1, "RateMode11", QStringLiteral("Azm /Alt"));
    RateMode12 = item(RateMode1, "RateMode12", QStringLiteral("AQ North"));
    RateMode13 = item(RateMode1, "RateMode13", QStringLiteral("AQ South"));
    // Each item carries its place in the list as data: RateMode10 gets 0, RateMode11 gets 1, and
    // so on up to 3. Reordering the list changes the number that belongs to a mode.
    int tag = 0;
    for (QAction* mode : {RateMode10, RateMode11, RateMode12, RateMode13}) {
        radio(RateModeGroup, mode);
        mode->setData(tag++);
    }
    RateMode11->setChecked(true);

    Trackrate1 = submenu(Configuration1, "Trackrate1", QStringLiteral("Track rate"));
    Configuration1->addMenu(Trackrate1);
    MenuRateGroup = new QActionGroup(this);

    Commandes1 = submenu(Configuration1, "Commandes1", QStringLiteral("Direction"));
    Configuration1->addMenu(Commandes1);
    InverserX1 = item(Commandes1, "InverserX1", QStringLiteral("Inv. X"));
    InverserY1 = item(Commandes1, "InverserY1", QStringLiteral("Inv. Y"));
    InverserX1->setCheckable(true);
    InverserY1->setCheckable(true);
    N2 = separator(Configuration1, "N2");

    Offset1 = submenu(Configuration1, "Offset1", QStringLiteral("Offset"));
    Configuration1->addMenu(Offset1);
    Mise01 = item(Offset1, "Mise01", QStringLiteral("Reset"));
    Mmoriser1 = item(Offset1, "Mmoriser1", QStringLiteral("Save"));
    Corriger1 = item(Offset1, "Corriger1", QStringLiteral("Adjust"));
    N4 = separator(Configuration1, "N4");

    Affichage1 = submenu(Configuration1, "Affichage1", QStringLiteral("Affichage"));
    Configuration1->addMenu(Affichage1);
    Alwaysontop1 = item(Affichage1, "Alwaysontop1", QStringLiteral("Always on top"));
    Alwaysontop1->setCheckable(true);
    N3 = separator(Affichage1, "N3");
    LayoutGroup = new QActionGroup(this);
    Normal1 = item(Affichage1, "Normal1", QStringLiteral("Normal"));
    Horizontal1 = item(Affichage1, "Horizontal1", QStringLiteral("Horizontal"));
    Vertical1 = item(Affichage1, "Vertical1", QStringLiteral("Vertical"));
    for (QAction* layoutItem : {Normal1, Horizontal1, Vertical1})
        radio(LayoutGroup, layoutItem);
    Normal1->setChecked(true);

    Evnements1 = submenu(bar, "Evnements1", QStringLiteral("Evénements"));
    bar->addMenu(Evnements1);
    Ajouter1 = item(Evnements1, "Ajouter1", QStringLiteral("Ajouter"));
    Ajouter1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    Sauver1 = item(Evnements1, "Sauver1", QStringLiteral("Sauver"));
    Sauver1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));

    Aide1 = submenu(bar, "Aide1", QStringLiteral("Aide"));
    bar->addMenu(Aide1);
    APropos2 = item(Aide1, "APropos2", QStringLiteral("A Propos"));

    // Not part of the menu bar, but a child of the window all the same, so the search for menus in
    // wireHandlers finds it and opening it also ends held keys. Its rate group is separate from
    // MenuRateGroup, so each menu keeps a check mark of its own.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupRateGroup = new QActionGroup(this);
}

// Must run exactly once, after the builders: it uses the objects they made, and a second run would
// make each handler run twice per signal.
void TForm1::wireHandlers() {
    // Every way from Qt into a handler passes the error guard.
    auto on = [this](void (TForm1::*handler)()) {
        // The handler pointer is copied into the returned lambda, which Qt keeps as long as the
        // connection lasts. It takes no arguments, so handlers that need the action, the mouse
        // button or a position have their own lambdas below.
        return [this, handler] { guarded([&] { (this->*handler)(); }); };
    };

    // The lamp turns red at each request and green when replies arrive, so it stays red for as
    // long as a request is unanswered.
    connect(mount, &Mount::positionRequested, this, [this] { Shape1->setBrushColor(Qt::red); });
    connect(mount, &Mount::repliesArrived, this,
            [this] { Shape1->setBrushColor(QColor(0, 255, 0)); });
    // Both axes are shown under one guard: if showing the first fails with an exception, the
    // second is skipped for that position.
    connect(mount, &Mount::positionChanged, this,
            [this](TelescopeAngle axis1, TelescopeAngle axis2) {
                guarded([&] {
                    ShowAxis1Position(axis1);
                    ShowAxis2Position(axis2);
                });
            });
    connect(mount, &Mount::lineLost, this, on(&TForm1::LineLost));
    connect(mount, &Mount::failure, this, [](const QString& message) { showError(message); });
    connect(mount, &Mount::clientsChanged, this, &TForm1::ShowSharing);
    connect(mount, &Mount::versionChanged, this, on(&TForm1::ShowVersion));
    // Unlike the menu item Activer1 below, the button keeps Qt's own toggle: when clicked arrives,
    // isChecked already gives the new state.
    connect(Activer, &QToolButton::clicked, this, on(&TForm1::ActiverClick));
    // Check items whose mark the handler sets itself: undo Qt's own toggle first.
    auto toggledByHandler = [this, on](QAction* action, void (TForm1::*handler)()) {
        // An unchecked item is checked by Qt before triggered arrives; the lambda unchecks it
        // again, and the handler starts from the state before the click. setChecked emits toggled
        // but not triggered, so this doesn't call itself.
        connect(action, &QAction::triggered, this, [action, run = on(handler)] {
            action->setChecked(!action->isChecked());
            run();
        });
    };
    toggledByHandler(Activer1, &TForm1::Activer1Click);
    connect(PortGroup, &QActionGroup::triggered, this,
            [this](QAction* a) { guarded([&] { ComClick(a); }); });

    // Both buttons share one handler, as the group has already moved the check when clicked
    // arrives. A click on the button that is already checked also emits clicked, so the handler
    // must cope with an unchanged mode.
    connect(SBAzmAlt, &QToolButton::clicked, this, on(&TForm1::SBAzmAltClick));
    connect(SBADDec, &QToolButton::clicked, this, on(&TForm1::SBAzmAltClick));
    connect(AzmAlt1, &QAction::triggered, this, on(&TForm1::AzmAlt1Click));
    connect(ADDec1, &QAction::triggered, this, on(&TForm1::ADDec1Click));
    // The casts give the list a single element type, which the loop needs for a mix of panel and
    // labels.
    for (QWidget* w : {static_cast<QWidget*>(Panel6), static_cast<QWidget*>(Label15),
                       static_cast<QWidget*>(Label16)})
        w->installEventFilter(this);
    for (QLineEdit* field : EntryFields)
        field->installEventFilter(this);

    connect(Button1, &QPushButton::clicked, this, on(&TForm1::Button1Click));
    connect(Mise01, &QAction::triggered, this, on(&TForm1::Mise01Click));
    connect(Mmoriser1, &QAction::triggered, this, on(&TForm1::Mmoriser1Click));
    connect(Corriger1, &QAction::triggered, this, on(&TForm1::Corriger1Click));

    // The group hands over the chosen action, so one handler serves all four modes and can tell
    // them apart by the data set in buildMenus.
    connect(RateModeGroup, &QActionGroup::triggered, this,
            [this](QAction* a) { guarded([&] { RateModeClick(a); }); });
    connect(MenuRateGroup, &QActionGroup::triggered, this,
            [this](QAction* a) { guarded([&] { TrackSpeed1Click(a); }); });
    connect(PopupRateGroup, &QActionGroup::triggered, this,
            [this](QAction* a) { guarded([&] { TrackSpeed1Click(a); }); });
    connect(Button2, &QPushButton::clicked, this, on(&TForm1::Button2Click));

    toggledByHandler(Alwaysontop1, &TForm1::Alwaysontop1Click);
    connect(Normal1, &QAction::triggered, this, on(&TForm1::Normal1Click));
    connect(Horizontal1, &QAction::triggered, this, on(&TForm1::Horizontal1Click));
    connect(Vertical1, &QAction::triggered, this, on(&TForm1::Vertical1Click));

    toggledByHandler(InverserX1, &TForm1::InverserX1Click);
    toggledByHandler(InverserY1, &TForm1::InverserY1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, on(&TForm1::SpeedButton2Click));
    // Press and release are wired separately because a dial button acts while it is held. When the
    // release can't arrive, EndHolds or FormDeactivate has to end the hold instead.
    connect(Image1, &TImage::MouseDown, this, [this](Qt::MouseButton b, int x, int y) {
        guarded([&] { Image1MouseDown(b, x, y); });
    });
    connect(Image1, &TImage::MouseUp, this,
            [this](Qt::MouseButton b, int x, int y) { guarded([&] { Image1MouseUp(b, x, y); }); });
    connect(Image2, &TImage::MouseDown, this, [this](Qt::MouseButton b, int x, int y) {
        guarded([&] { Image2MouseDown(b, x, y); });
    });
    connect(Image2, &TImage::MouseUp, this,
            [this](Qt::MouseButton b, int x, int y) { guarded([&] { Image2MouseUp(b, x, y); }); });
    connect(journal, &JournalPanel::entryWanted, this, on(&TForm1::addJournalEntry));
    connect(Ajouter1, &QAction::triggered, this, on(&TForm1::addJournalEntry));
    connect(Sauver1, &QAction::triggered, this, [this] { guarded([&] { journal->saveAs(); }); });
    InstallMenuShortcutFilter();

    // An open menu takes the pointer and the keyboard: the release of a held key or dial
    // button would go to the menu.
    for (QMenu* menu : findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToShow, this, on(&TForm1::EndHolds));

    connect(APropos2, &QAction::triggered, this, on(&TForm1::APropos2Click));
    // A key held in the about box would never see its release once the box is left.
    connect(APropos1, &TAPropos::Deactivated, this, on(&TForm1::FormDeactivate));
}

// The handlers run before the base class, which still receives every event. Events already arrive
// during the constructor, such as the font change from setFont, so a case added for one of those
// can't count on the controls existing.
bool TForm1::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::WindowActivate:
        guarded([&] { FormActivate(); });
        break;
    case QEvent::WindowDeactivate:
    // One user action can lead here more than once, for example when minimising also deactivates
    // the window, so FormDeactivate must bear repeated calls.
    case QEvent::Hide:
        guarded([&] { FormDeactivate(); });
        break;
    case QEvent::WindowStateChange:
        // This event also comes when the window is restored, and the new state is already set by
        // then, hence the test.
        if (isMinimized()) guarded([&] { FormDeactivate(); });
        break;
    case QEvent::Move:
        guarded([&] { RememberWindowPlace(); });
        break;
    default:
        break;
    }
    return QMainWindow::event(e);
}

void TForm1::closeEvent(QCloseEvent* e) {
    // The event is accepted whatever FormClose does, so FormClose can tidy up but can't keep the
    // window open.
    guarded([&] { FormClose(); });
    e->accept();
}

// The filter sees an event before the watched widget does. Returning true swallows it, so
// entryPanelEvent must return false for whatever a field still has to handle itself, such as
// ordinary typing.
bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    if (entryPanelEvent(watched, e)) return true;
    return QMainWindow::eventFilter(watched, e);
}
