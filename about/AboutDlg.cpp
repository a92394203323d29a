/*
 * Lays out the about form in code and answers its few events. The constructor makes each child at
 * a fixed place with a sample caption; TAPropos::OpenDlg later writes the real texts straight into
 * the public labels, so the label members must keep the meaning that OpenDlg gives them. Clicks on
 * the button and the link go to the two click handlers, and event() reports the loss of
 * activation.
 */
#include "about/AboutDlg.h"

#include "about/Pictures.h"
#include "platform/ErrorBox.h"
#include "platform/ShellOpen.h"
#include "platform/TURLLink.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>

using namespace caelidor;

// Shared by the components: the one that creates the form also deletes it and sets this back to
// null.
TAbout* About = nullptr;

namespace {

constexpr int ClientWidth = 410;
constexpr int ClientHeight = 280;

QFont pixelFont(const QString& family, int pixels, bool bold = false) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The parent owns the new label and deletes it with itself, so callers keep the pointer just for
// access.
QLabel* newLabel(QWidget* parent, const char* name, const QRect& place, const QString& caption,
                 const QFont& font) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TAbout::TAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("A Propos"));
    setWindowIcon(programIconSet());
    // A dialog with title, system menu and close button. There is nothing to maximise, as the size
    // is fixed just below.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11));
    setFixedSize(ClientWidth, ClientHeight);

    const QFont arial13 = pixelFont(QStringLiteral("Arial"), 13);
    const QFont arial12 = pixelFont(QStringLiteral("Arial"), 12);

    // Children made later are stacked above earlier ones. The banner must therefore come first, or
    // it would cover the icon and the two names that lie on it.
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(QPixmap::fromImage(aboutBanner()));
    // One pixel wider than the 410 pixel form; the form's edge clips the last column.
    Image2->setGeometry(0, 0, 411, 77);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(16, 16, 32, 32);

    // Company and product names stand on the night-sky banner.
    Label1 = newLabel(this, "Label1", {80, 1, 326, 24}, QStringLiteral("CompanyName"),
                      pixelFont(QStringLiteral("Trebuchet MS"), 19, true));
    Label2 = newLabel(this, "Label2", {80, 17, 326, 59}, QStringLiteral("ProductName"),
                      pixelFont(QStringLiteral("Haettenschweiler"), 48, true));
    for (QLabel* onBanner : {Label1, Label2}) {
        QPalette light = onBanner->palette();
        light.setColor(QPalette::WindowText, QColor(235, 240, 255));
        onBanner->setPalette(light);
    }
    Label3 =
        newLabel(this, "Label3", {80, 88, 326, 16}, QStringLiteral("FileDescription"), arial13);
    Label4 = newLabel(this, "Label4", {80, 104, 326, 16}, QStringLiteral("Version"), arial13);
    Label5 =
        newLabel(this, "Label5", {80, 120, 326, 15}, QStringLiteral("LegalCopyright"), arial12);
    Label6 = newLabel(this, "Label6", {80, 136, 326, 15}, QStringLiteral("Comments"), arial12);
    Label8 =
        newLabel(this, "Label8", {80, 152, 326, 15}, QStringLiteral("OriginalFilename"), arial12);
    Label9 =
        newLabel(this, "Label9", {80, 168, 326, 15}, QStringLiteral("LegalTrademarks"), arial12);
    // The numbers do not follow the rows: Label7 stands at row 190, under Label8 at 152 and Label9
    // at 168. Its width of 326 less the 10 taken off in OpenDlg leaves 316 pixels for the
    // shortened path.
    Label7 = newLabel(this, "Label7", {80, 190, 326, 15}, QStringLiteral("Path"), font());
    Label10 = newLabel(this, "Label10", {80, 205, 326, 15}, QStringLiteral("Date (size)"), font());

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setGeometry(80, 223, 326, 3);
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setLineWidth(1);

    Image3 = new QLabel(this);
    Image3->setObjectName(QStringLiteral("Image3"));
    Image3->setGeometry(80, 230, 16, 16);
    Image3->setPixmap(QPixmap::fromImage(linkPicture()));

    URLLink1 = new TURLLink(this);
    URLLink1->setObjectName(QStringLiteral("URLLink1"));
    URLLink1->setGeometry(100, 230, 68, 15);
    URLLink1->setTextFormat(Qt::PlainText);
    URLLink1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette blue = URLLink1->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    URLLink1->setPalette(blue);
    URLLink1->setFont(arial12);
    QFont underlined = arial12;
    underlined.setUnderline(true);
    URLLink1->setFocusFont(underlined);
    URLLink1->setText(QStringLiteral("InternalName"));

    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(330, 250, 75, 25);
    // The default button also answers the Enter key.
    Button1->setDefault(true);

    // With this as context object, both connections end when the form is destroyed, so the lambdas
    // cannot run on a dead form.
    connect(Button1, &QPushButton::clicked, this, [this] { guarded([&] { Button1Click(); }); });
    connect(URLLink1, &TURLLink::clicked, this, [this] { guarded([&] { URLLink1Click(); }); });
}

void TAbout::Button1Click() {
    // Ends the modal loop entered in OpenDlg and hides the form without deleting it.
    accept();
}

void TAbout::URLLink1Click() {
    const QString url = QStringLiteral("http://") + URLLink1->text() + QLatin1Char('/');
    // The message carries the full address, so the user can see what was tried.
    if (!ShellOpen(url)) showError(QStringLiteral("Ne peut ouvrir %1").arg(url));
}

bool TAbout::event(QEvent* e) {
    // Sent before the base class handles the event. TAPropos::form() connects this signal to the
    // component's signal of the same name.
    if (e->type() == QEvent::WindowDeactivate) emit Deactivated();
    return QDialog::event(e);
}
