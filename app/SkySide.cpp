#include "app/SkySide.h"

#include "app/IniFile.h"
#include "app/SiteDialog.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include <cmath>

namespace caelidor {

namespace {

QString angleText(double degrees, QChar positive, QChar negative) {
    return QStringLiteral("%1° %2")
        .arg(QString::number(std::abs(degrees), 'f', 4))
        .arg(degrees < 0 ? negative : positive);
}

QString siteText(const ObservingSite& s) {
    return angleText(s.latitudeDeg, QLatin1Char('N'), QLatin1Char('S')) + QStringLiteral(", ") +
           angleText(s.longitudeDeg, QLatin1Char('E'), QLatin1Char('O')) +
           QStringLiteral(", %1 m").arg(QString::number(s.elevationM, 'f', 0));
}

} // namespace

SkySide::SkySide(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("skySide"));
    menu_ = new QMenu(QStringLiteral("Ciel"), window);
    menu_->setObjectName(QStringLiteral("skyMenu"));
    findAction_ = menu_->addAction(QStringLiteral("Chercher un objet…"));
    findAction_->setObjectName(QStringLiteral("findObjectAction"));
    findAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    siteAction_ = menu_->addAction(QStringLiteral("Lieu d'observation…"));
    siteAction_->setObjectName(QStringLiteral("siteAction"));
    solarFilterAction_ = menu_->addAction(QStringLiteral("Filtre solaire monté"));
    solarFilterAction_->setObjectName(QStringLiteral("solarFilterAction"));
    solarFilterAction_->setCheckable(true);
    connect(siteAction_, &QAction::triggered, this, &SkySide::editSite);
    connect(solarFilterAction_, &QAction::triggered, this, &SkySide::solarFilterChosen);
}

void SkySide::readSettings(const IniFile& ini, const QString& section) {
    latitude_ = ini.readString(section, QStringLiteral("Latitude"), QString());
    longitude_ = ini.readString(section, QStringLiteral("Longitude"), QString());
    elevation_ = ini.readString(section, QStringLiteral("Elevation"), QString());
    reading_ = readSite(latitude_, longitude_, elevation_);
    edited_ = false;
    emit siteChanged();
}

void SkySide::writeSettings(IniFile& ini, const QString& section) const {
    if (!edited_) return;
    // Cleared in the dialog: empty keys, which read as no site.
    const ObservingSite s = reading_.site.value_or(ObservingSite{});
    const bool set = reading_.site.has_value();
    ini.writeString(section, QStringLiteral("Latitude"), set ? latitudeText(s) : QString());
    ini.writeString(section, QStringLiteral("Longitude"), set ? longitudeText(s) : QString());
    ini.writeString(section, QStringLiteral("Elevation"), set ? elevationText(s) : QString());
}

std::optional<ObservingSite> SkySide::site() const {
    if (settingsSite()) return settingsSite();
    return handControlSite_;
}

QString SkySide::siteDescription() const {
    if (const auto s = settingsSite()) return QStringLiteral("Lieu : ") + siteText(*s);
    const QString unused =
        reading_.absent ? QString()
                        : QStringLiteral("lieu des réglages non utilisé : ") + reading_.problem;
    if (handControlSite_)
        return QStringLiteral("Lieu : ") + siteText(*handControlSite_) +
               QStringLiteral(" (du boîtier de commande)") +
               (unused.isEmpty() ? QString() : QStringLiteral(" ; ") + unused);
    return QStringLiteral("Lieu inconnu") +
           (unused.isEmpty() ? QString() : QStringLiteral(" (") + unused + QStringLiteral(")")) +
           QStringLiteral(" : les GOTO « Azm / Alt » ne sont pas protégés du Soleil");
}

void SkySide::setHandControlSite(std::optional<ObservingSite> site) {
    if (site == handControlSite_) return;
    handControlSite_ = site;
    emit siteChanged();
}

bool SkySide::solarFilterFitted() const {
    return solarFilterAction_->isChecked();
}

void SkySide::editSite() {
    if (!dialog_) dialog_ = new SiteDialog(window_);
    dialog_->setTexts(latitude_, longitude_, elevation_);
    dialog_->setInUse(siteDescription());
    if (dialog_->exec() != QDialog::Accepted) return;
    latitude_ = dialog_->latitude();
    longitude_ = dialog_->longitude();
    elevation_ = dialog_->elevation();
    reading_ = dialog_->reading();
    edited_ = true;
    emit siteChanged();
}

// Fitting the filter lifts the Sun guard: asked once more, since a wrong answer blinds.
void SkySide::solarFilterChosen(bool checked) {
    if (checked) {
        const auto answer = QMessageBox::warning(
            window_, QStringLiteral("Filtre solaire monté"),
            QStringLiteral("Un filtre solaire est-il monté sur l'objectif ?\n\n"
                           "Sans filtre, pointer le Soleil détruit la vue et l'instrument. "
                           "Tant que cette case est cochée, rien n'empêche plus le télescope "
                           "d'approcher le Soleil."),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            solarFilterAction_->setChecked(false);
            return;
        }
    }
    emit solarFilterChanged(checked);
}

} // namespace caelidor
