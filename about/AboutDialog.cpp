/*
 * Builds the fixed-size about form, with its children at set pixel coordinates and no layout. The
 * captions given here are placeholders, which AboutBox::open() clears or overwrites before it
 * shows the dialog. After that, Ok ends the modal run, the link opens a page in the browser, and
 * losing activation is passed on as a signal for the component to relay.
 */
#include "about/AboutDialog.h"

#include "about/Pictures.h"
#include "platform/Browser.h"
#include "platform/ErrorBox.h"
#include "platform/LinkLabel.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>

using namespace caelidor;

// Null means that no form exists, which is what AboutBox::form() tests before it creates one.
AboutDialog* aboutDialog = nullptr;

namespace {

constexpr int ClientWidth = 410;
constexpr int ClientHeight = 280;

// Sizes are in pixels, not points, so the text keeps its proportion to the fixed label rectangles
// when the screen's font resolution differs.
QFont pixelFont(const QString& family, int pixels, bool bold = false) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QLabel* newLabel(QWidget* parent, const char* name, const QRect& place, const QString& caption,
                 const QFont& font) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The texts come from the described file. Left to its default, QLabel would guess the format
    // and render a string that looks like HTML instead of showing it as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("A Propos"));
    setWindowIcon(programIconSet());
    // CustomizeWindowHint turns off the default title bar buttons, so just the hints listed here
    // apply: title, system menu and close, with no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11));
    setFixedSize(ClientWidth, ClientHeight);

    const QFont arial13 = pixelFont(QStringLiteral("Arial"), 13);
    const QFont arial12 = pixelFont(QStringLiteral("Arial"), 12);

    banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("banner"));
    banner->setPixmap(QPixmap::fromImage(aboutBanner()));
    banner->setGeometry(0, 0, 411, 77);
    icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setGeometry(16, 16, 32, 32);

    // Company and product names stand on the night-sky banner.
    companyName = newLabel(this, "companyName", {80, 1, 326, 24}, QStringLiteral("CompanyName"),
                           pixelFont(QStringLiteral("Trebuchet MS"), 19, true));
    productName = newLabel(this, "productName", {80, 17, 326, 59}, QStringLiteral("ProductName"),
                           pixelFont(QStringLiteral("Haettenschweiler"), 48, true));
    // These two need light ink on the dark banner. The next label starts at row 88, below the
    // banner's 77 rows, and keeps the normal text colour.
    for (QLabel* onBanner : {companyName, productName}) {
        QPalette light = onBanner->palette();
        light.setColor(QPalette::WindowText, QColor(235, 240, 255));
        onBanner->setPalette(light);
    }
    fileDescription = newLabel(this, "fileDescription", {80, 88, 326, 16},
                               QStringLiteral("FileDescription"), arial13);
    version = newLabel(this, "version", {80, 104, 326, 16}, QStringLiteral("Version"), arial13);
    copyright =
        newLabel(this, "copyright", {80, 120, 326, 15}, QStringLiteral("LegalCopyright"), arial12);
    comments = newLabel(this, "comments", {80, 136, 326, 15}, QStringLiteral("Comments"), arial12);
    originalFilename = newLabel(this, "originalFilename", {80, 152, 326, 15},
                                QStringLiteral("OriginalFilename"), arial12);
    trademarks = newLabel(this, "trademarks", {80, 168, 326, 15}, QStringLiteral("LegalTrademarks"),
                          arial12);
    // font() is the dialog's own 11 pixel font, so setFont() above must have run before this line
    // and the next label.
    path = newLabel(this, "path", {80, 190, 326, 15}, QStringLiteral("Path"), font());
    dateAndSize =
        newLabel(this, "dateAndSize", {80, 205, 326, 15}, QStringLiteral("Date (size)"), font());

    rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("rule"));
    rule->setGeometry(80, 223, 326, 3);
    rule->setFrameShape(QFrame::Box);
    rule->setFrameShadow(QFrame::Sunken);
    rule->setLineWidth(1);

    linkIcon = new QLabel(this);
    linkIcon->setObjectName(QStringLiteral("linkIcon"));
    linkIcon->setGeometry(80, 230, 16, 16);
    linkIcon->setPixmap(QPixmap::fromImage(linkPicture()));

    webLink = new LinkLabel(this);
    webLink->setObjectName(QStringLiteral("webLink"));
    webLink->setGeometry(100, 230, 68, 15);
    webLink->setTextFormat(Qt::PlainText);
    webLink->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette blue = webLink->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    webLink->setPalette(blue);
    webLink->setFont(arial12);
    // Copied from the normal link font so that the two differ in the underline alone and the text
    // keeps its size.
    QFont underlined = arial12;
    underlined.setUnderline(true);
    webLink->setFocusFont(underlined);
    webLink->setText(QStringLiteral("InternalName"));

    okButton = new QPushButton(QStringLiteral("Ok"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setGeometry(330, 250, 75, 25);
    okButton->setDefault(true);

    connect(okButton, &QPushButton::clicked, this, [this] { guarded([&] { okClicked(); }); });
    connect(webLink, &LinkLabel::clicked, this, [this] { guarded([&] { openWebsite(); }); });
}

void AboutDialog::okClicked() {
    // Hides the dialog and ends the exec() in AboutBox::open(). The object lives on for the next
    // opening.
    accept();
}

void AboutDialog::openWebsite() {
    // The link's text is the InternalName string of the described file. It goes between the scheme
    // and the final slash, so it has to be a host name without either.
    const QString url = QStringLiteral("http://") + webLink->text() + QLatin1Char('/');
    if (!openInBrowser(url)) showError(QStringLiteral("Ne peut ouvrir %1").arg(url));
}

bool AboutDialog::event(QEvent* e) {
    if (e->type() == QEvent::WindowDeactivate) emit deactivated();
    // The base class still gets the event after the signal is sent; without this call the dialog
    // would lose its normal handling of every event.
    return QDialog::event(e);
}
