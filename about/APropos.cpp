/*
 * Fills and runs the about box for one file: its icon, the strings of its version block, its path,
 * date and size. The component holds the file name and the owner, while the form sits in the
 * global About, which several components can share. OpenDlg gets the form through form(), which
 * creates or adopts it once, blanks the old texts, checks owner and file, then fills the labels
 * and enters the modal loop. SetFilename may come before or after the first opening, as the name
 * reaches the form either way.
 */
#include "about/APropos.h"

#include "about/AboutDlg.h"
#include "about/FileSizeText.h"
#include "about/ShortenPath.h"
#include "about/VersionBlock.h"
#include "platform/ExeResources.h"
#include "platform/TURLLink.h"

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

qint64 FileSizeOf(const QString& name) {
    const QFileInfo info(QFileInfo(name).absoluteFilePath());
    return info.exists() ? info.size() : -1;
}

TDateTime FileDateOf(const QString& name) {
    const QFileInfo info(QFileInfo(name).absoluteFilePath());
    if (!info.exists()) return 0;
    QDateTime written = info.lastModified();
    if (!written.isValid()) return 0;
    const QTime t = written.time();
    // An odd second is rounded down and the milliseconds are dropped: 12:34:57.8 becomes 12:34:56.
    written.setTime(QTime(t.hour(), t.minute(), t.second() - t.second() % 2));
    return DateTimeFromQt(written);
}

} // namespace caelidor

namespace {

// A string value is read into a buffer of this many characters.
constexpr qsizetype ValueBufferLength = 256;

QString valueText(QByteArrayView value) {
    // The text ends at the first zero byte, so padding after it never reaches a label; without a
    // zero the whole value is taken. The limit counts characters after decoding, not bytes.
    const qsizetype zero = value.indexOf('\0');
    return QString::fromUtf8(zero >= 0 ? value.first(zero) : value).left(ValueBufferLength);
}

} // namespace

TAPropos::TAPropos(QObject* owner) : QObject(owner), FOwner(owner) {}

TAPropos::~TAPropos() {
    if (FOwnsForm) {
        delete About;
        About = nullptr;
    }
}

void TAPropos::SetFilename(const QString& name) {
    FFilename = name;
    if (FForm) About->FileName = name;
}

// The form is built when first opened: its fonts and pictures would slow every start-up
// for a box most sessions never show.
TAbout& TAPropos::form() {
    // The flag makes this run once per component. Connecting again at each opening would emit
    // Deactivated several times for one event.
    if (!FForm) {
        if (!About) {
            About = new TAbout;
            FOwnsForm = true;
        }
        FForm = true;
        About->FileName = FFilename;
        connect(About, &TAbout::Deactivated, this, &TAPropos::Deactivated);
    }
    return *About;
}

void TAPropos::OpenDlg() {
    TAbout& a = form();
    // The form is reused, so the last file's texts must go first: a string the new file lacks is
    // skipped below and would otherwise keep its old value. Label7 and Label10 are not in the list
    // because they are overwritten before the box is shown.
    for (QLabel* label : {a.Label1, a.Label2, a.Label3, a.Label4, a.Label5, a.Label6,
                          static_cast<QLabel*>(a.URLLink1), a.Label8, a.Label9})
        label->clear();

    auto* ownerWidget = qobject_cast<QWidget*>(FOwner);
    if (!ownerWidget || !ownerWidget->isWindow() || !QFileInfo(FFilename).isFile()) return;

    const QImage icon = ExtractIcon(FFilename, 0);
    if (icon.isNull())
        a.Image1->clear();
    else
        a.Image1->setPixmap(QPixmap::fromImage(
            icon.scaled(a.Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));

    if (GetFileVersionInfoSize(FFilename) != 0) {
        const QByteArray block = GetFileVersionInfo(FFilename);
        if (!VerQueryValue(block, u"\\")) return;
        const auto translation = VerQueryValue(block, u"\\VarFileInfo\\Translation");
        if (!translation || translation->size() < 4) return;
        const quint16 language = qFromLittleEndian<quint16>(translation->data());
        const quint16 codePage = qFromLittleEndian<quint16>(translation->data() + 2);
        // Only the first language pair is used. Bytes 09 04 B0 04 give 0x0409 and 0x04B0, hence
        // "\STRINGFILEINFO\040904B0\": each number is padded to four digits, and toUpper() changes
        // the table name along with the digits.
        const QString table = QStringLiteral("\\StringFileInfo\\%1%2\\")
                                  .arg(language, 4, 16, QLatin1Char('0'))
                                  .arg(codePage, 4, 16, QLatin1Char('0'))
                                  .toUpper();

        const struct {
            const char* key;
            std::function<void(const QString&)> place;
        } keys[] = {
            {"CompanyName", [&](const QString& v) { a.Label1->setText(v); }},
            {"ProductName", [&](const QString& v) { a.Label2->setText(v); }},
            {"FileDescription", [&](const QString& v) { a.Label3->setText(v); }},
            {"ProductVersion", [&](const QString& v) { a.Label4->setText("Version " + v); }},
            {"FileVersion",
             [&](const QString& v) { a.Label4->setText(a.Label4->text() + " (Build " + v + ")"); }},
            {"LegalCopyright", [&](const QString& v) { a.Label5->setText(v); }},
            {"Comments", [&](const QString& v) { a.Label6->setText(v); }},
            {"InternalName", [&](const QString& v) { a.URLLink1->setText(v); }},
            {"OriginalFilename", [&](const QString& v) { a.Label8->setText(v); }},
            {"LegalTrademarks", [&](const QString& v) { a.Label9->setText(v); }},
        };
        for (const auto& k : keys) {
            const auto value = VerQueryValue(block, table + QLatin1String(k.key));
            if (!value) continue;
            const QString text = valueText(*value);
            if (!text.isEmpty()) k.place(text);
        }
    }

    const QFontMetrics metrics(a.Label7->font());
    a.Label7->setText(MinimizeName(FFilename, a.Label7->width() - 10,
                                   [&](const QString& s) { return metrics.horizontalAdvance(s); }));
    a.Label10->setText(DateTimeToStr(FileDateOf(FFilename)) + " (" +
                       FileSizeText(FileSizeOf(FFilename)) + ")");

    if (!a.isVisible()) {
        // Kept above its owner by the window manager, also when the owner stays on top.
        a.winId();
        // windowHandle() is null until the native window exists, which is why winId() is called
        // first.
        a.windowHandle()->setTransientParent(ownerWidget->windowHandle());
        if (QScreen* screen = QGuiApplication::primaryScreen())
            a.move(screen->geometry().center() - a.rect().center());
        a.exec();
    }
}
