/*
 * Edits the observing site as three lines of text and lets the user leave with Ok only when they
 * read as a usable site or are all empty. The caller fills the dialog through setTexts and
 * setInUse before it runs, and after acceptance takes the trimmed texts together with the reading
 * made from them. Parsing and limits are left to readSite, so a text refused here is refused for
 * the same reason when it comes from the settings file.
 */
#include "app/SiteDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace caelidor {

SiteDialog::SiteDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("siteDialog"));
    setWindowTitle(QStringLiteral("Lieu d'observation"));
    auto* layout = new QVBoxLayout(this);
    inUse_ = new QLabel(this);
    inUse_->setObjectName(QStringLiteral("siteInUse"));
    inUse_->setWordWrap(true);
    layout->addWidget(inUse_);
    auto* form = new QFormLayout;
    auto field = [&](const char* name, const QString& caption, const QString& hint) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setPlaceholderText(hint);
        form->addRow(caption, edit);
        return edit;
    };
    latitude_ =
        field("siteLatitude", QStringLiteral("Latitude (°, nord +)"), QStringLiteral("48.8566"));
    longitude_ =
        field("siteLongitude", QStringLiteral("Longitude (°, est +)"), QStringLiteral("2.3522"));
    elevation_ = field("siteElevation", QStringLiteral("Altitude (m)"), QStringLiteral("35"));
    layout->addLayout(form);
    auto* note = new QLabel(
        QStringLiteral("Tout vide : la position du boîtier de commande est utilisée."), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("siteProblem"));
    problem_->setWordWrap(true);
    problem_->hide();
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &SiteDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SiteDialog::reject);
}

// Hiding the problem line matters when the same dialog is opened again: the message of a cancelled
// attempt would otherwise stand under fresh texts.
void SiteDialog::setTexts(const QString& latitude, const QString& longitude,
                          const QString& elevation) {
    latitude_->setText(latitude);
    longitude_->setText(longitude);
    elevation_->setText(elevation);
    problem_->hide();
}

void SiteDialog::setInUse(const QString& description) {
    inUse_->setText(description);
}

// readSite expects texts without outer blanks; a field holding only spaces therefore counts as
// empty, not as a bad number.
QString SiteDialog::latitude() const {
    return latitude_->text().trimmed();
}
QString SiteDialog::longitude() const {
    return longitude_->text().trimmed();
}
QString SiteDialog::elevation() const {
    return elevation_->text().trimmed();
}

// A site that would not be used is not taken: the dialog says why and stays.
void SiteDialog::accept() {
    reading_ = readSite(latitude(), longitude(), elevation());
    // Three empty fields are accepted and mean no site. A latitude alone is refused with
    // "Longitude manque".
    if (!reading_.absent && !reading_.site) {
        problem_->setText(reading_.problem);
        problem_->show();
        return;
    }
    QDialog::accept();
}

} // namespace caelidor
