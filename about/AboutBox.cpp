/*
 * Shows an about box for a chosen file, reading the file again at each opening. open() works in a
 * fixed order: get the dialog, blank it, test owner and file, place icon and version strings, then
 * path, date and size, and last run the dialog. fileSizeOf and fileDateOf supply the bottom line,
 * and valueText turns raw version values into label text. The dialog is reached through the global
 * aboutDialog, and ownsForm_ records whether this component has to delete it.
 */
#include "about/AboutBox.h"

#include "about/AboutDialog.h"
#include "about/FileSizeText.h"
#include "about/ShortenPath.h"
#include "platform/ExeResources.h"
#include "platform/LinkLabel.h"
#include "platform/VersionBlock.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <QtEndian>
#include <functional>

using namespace caelidor;

namespace caelidor {

qint64 fileSizeOf(const QString& name) {
    const QFileInfo info(QFileInfo(name).absoluteFilePath());
    return info.exists() ? info.size() : -1;
}

DaysSince1899 fileDateOf(const QString& name) {
    const QFileInfo info(QFileInfo(name).absoluteFilePath());
    if (!info.exists()) return 0;
    QDateTime written = info.lastModified();
    if (!written.isValid()) return 0;
    const QTime t = written.time();
    written.setTime(QTime(t.hour(), t.minute(), t.second() - t.second() % 2));
    return daysFromQt(written);
}

} // namespace caelidor

namespace {

// A string value is read into a buffer of this many characters.
constexpr qsizetype ValueBufferLength = 256;

QString valueText(QByteArrayView value) {
    const qsizetype zero = value.indexOf('\0');
    return QString::fromUtf8(zero >= 0 ? value.first(zero) : value).left(ValueBufferLength);
}

} // namespace

// The owner serves twice: as QObject parent it deletes this component, and as owner_ it is tested
// by open() for being a window.
AboutBox::AboutBox(QObject* owner) : QObject(owner), owner_(owner) {}

AboutBox::~AboutBox() {
    // A component that found the dialog already there leaves it alone. Resetting the pointer lets
    // a later component build a new one.
    if (ownsForm_) {
        delete aboutDialog;
        aboutDialog = nullptr;
    }
}

void AboutBox::setFileName(const QString& name) {
    fileName_ = name;
    // Before the first opening there is no dialog to tell; form() copies the name when it takes
    // the dialog.
    if (formReady_) aboutDialog->fileName = name;
}

// The form is built when first opened: its fonts and pictures would slow every start-up
// for a box most sessions never show.
AboutDialog& AboutBox::form() {
    if (!formReady_) {
        if (!aboutDialog) {
            aboutDialog = new AboutDialog;
            ownsForm_ = true;
        }
        formReady_ = true;
        aboutDialog->fileName = fileName_;
        connect(aboutDialog, &AboutDialog::deactivated, this, &AboutBox::deactivated);
    }
    return *aboutDialog;
}

void AboutBox::open() {
    AboutDialog& a = form();
    for (QLabel* label :
         {a.companyName, a.productName, a.fileDescription, a.version, a.copyright, a.comments,
          static_cast<QLabel*>(a.webLink), a.originalFilename, a.trademarks})
        label->clear();

    auto* ownerWidget = qobject_cast<QWidget*>(owner_);
    // A null owner fails the cast and ends here too, and isFile() also turns away directories. The
    // labels cleared above stay blank.
    if (!ownerWidget || !ownerWidget->isWindow() || !QFileInfo(fileName_).isFile()) return;

    const QImage icon = fileIcon(fileName_, 0);
    // The reused dialog may still hold the last file's icon, so a missing one must clear it.
    // Scaling keeps the proportions: 64 by 32 becomes 32 by 16 in the 32 by 32 label.
    if (icon.isNull())
        a.icon->clear();
    else
        a.icon->setPixmap(QPixmap::fromImage(
            icon.scaled(a.icon->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));

    // Size 0 skips only the strings, and the box still opens with path, date and size. A block
    // that is there but fails the checks below ends the whole call.
    if (versionBlockSize(fileName_) != 0) {
        const QByteArray block = versionBlock(fileName_);
        if (!versionValue(block, u"\\")) return;
        const auto translation = versionValue(block, u"\\VarFileInfo\\Translation");
        if (!translation || translation->size() < 4) return;
        const quint16 language = qFromLittleEndian<quint16>(translation->data());
        const quint16 codePage = qFromLittleEndian<quint16>(translation->data() + 2);
        const QString table = QStringLiteral("\\StringFileInfo\\%1%2\\")
                                  .arg(language, 4, 16, QLatin1Char('0'))
                                  .arg(codePage, 4, 16, QLatin1Char('0'))
                                  .toUpper();

        const struct {
            const char* key;
            std::function<void(const QString&)> place;
        } keys[] = {
            {"CompanyName", [&](const QString& v) { a.companyName->setText(v); }},
            {"ProductName", [&](const QString& v) { a.productName->setText(v); }},
            {"FileDescription", [&](const QString& v) { a.fileDescription->setText(v); }},
            {"ProductVersion", [&](const QString& v) { a.version->setText("Version " + v); }},
            {"FileVersion",
             [&](const QString& v) {
                 a.version->setText(a.version->text() + " (Build " + v + ")");
             }},
            {"LegalCopyright", [&](const QString& v) { a.copyright->setText(v); }},
            {"Comments", [&](const QString& v) { a.comments->setText(v); }},
            {"InternalName", [&](const QString& v) { a.webLink->setText(v); }},
            {"OriginalFilename", [&](const QString& v) { a.originalFilename->setText(v); }},
            {"LegalTrademarks", [&](const QString& v) { a.trademarks->setText(v); }},
        };
        for (const auto& k : keys) {
            const auto value = versionValue(block, table + QLatin1String(k.key));
            if (!value) continue;
            const QString text = valueText(*value);
            // An empty value is not placed, so the version line never gets a bare "Version " or "
            // (Build )".
            if (!text.isEmpty()) k.place(text);
        }
    }

    const QFontMetrics metrics(a.path->font());
    // Shown and measured with the system's own separator: "C:\...\caelidor.exe" on Windows.
    a.path->setText(QDir::toNativeSeparators(
        shortenPath(fileName_, a.path->width() - 10, [&](const QString& s) {
            return metrics.horizontalAdvance(QDir::toNativeSeparators(s));
        })));
    a.dateAndSize->setText(dateTimeText(fileDateOf(fileName_)) + " (" +
                           fileSizeText(fileSizeOf(fileName_)) + ")");

    // exec() runs its own event loop, so open() can be called again while the box is up; that call
    // only refreshes the fields.
    if (!a.isVisible()) {
        // Kept above its owner by the window manager, also when the owner stays on top.
        a.winId();
        a.windowHandle()->setTransientParent(ownerWidget->windowHandle());
        // The top left corner is the difference of the two centres: on a 1920 by 1080 screen at
        // the origin, (959, 539) less (204, 139) gives (755, 400).
        if (QScreen* screen = QGuiApplication::primaryScreen())
            a.move(screen->geometry().center() - a.rect().center());
        a.exec();
    }
}
