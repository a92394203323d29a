/*
 * Shows the element sets as rows and sends the user's wishes to track or stop out as signals. Data
 * goes one way: the file or added text fills entries_, refresh computes one optional pass per
 * entry into passes_, and fill builds the rows from both under the current filter. The two vectors
 * share their indexes and each row carries its entry's index, so a change to entries_ must be
 * followed by refresh before fill runs. Keys from the field, the list and the window itself meet
 * in handleKey, whose arrows depend on the tracking state last given to showTracking.
 */
#include "app/SatellitesWindow.h"

#include "app/IniFile.h"
#include "platform/ErrorBox.h"
#include "platform/FileStream.h"
#include "sky/Search.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace caelidor {

namespace {

// The order is that of the header labels set in the constructor; Columns, last, is their count.
enum Column { Name, Age, Rise, Highest, Visible, Followable, Columns };
// The index into entries_ is stored under this role in the Name column; shownEntries and selected
// read it back.
constexpr int EntryRole = Qt::UserRole;
// A file of element sets larger than this is no list of satellites.
constexpr qint64 kMostFileBytes = 8 * 1024 * 1024;
// The ages and the next passes are worked out again this often while the window is open.
constexpr int kRefreshMs = 60000;
// The next pass is looked for this far ahead.
constexpr double kPassSearchS = 48 * 3600.0;

// The bounds are included, and a value outside them gives the default, not the nearest bound: a
// TrackMaxRate of 10 gives 4.5, not 4.55. A missing key reads as empty text, which is no number,
// and ends the same way.
double settingValue(const IniFile& ini, const QString& section, const char* key, double def,
                    double least, double most) {
    bool ok = false;
    const double v =
        ini.readString(section, QString::fromLatin1(key), QString()).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) && v >= least && v <= most ? v : def;
}

QString utcTimeText(const orbit::UtcJulianDate& jd) {
    // 2440587.5 is the Julian date of the Unix epoch. A whole of 2440588.5 with a fraction of 0.5
    // makes 1.5 days, 129600000 ms, shown as 02/01 12:00:00.
    const double ms = ((jd.whole - 2440587.5) + jd.fraction) * 86400000.0;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), Qt::UTC)
        .toString(QStringLiteral("dd/MM HH:mm:ss"));
}

// The limits themselves are not past: exactly 3 days bears no word and exactly 10 is still
// "ancien". The test uses the unrounded age, so 3.04 days reads "3.0 j — ancien".
QString ageText(double days) {
    QString text = QString::number(days, 'f', 1) + QStringLiteral(" j");
    // A word, not only a colour: a night palette makes every colour red.
    if (days > kAgeStaleDays)
        text += QStringLiteral(" — périmé");
    else if (days > kAgeOldDays)
        text += QStringLiteral(" — ancien");
    return text;
}

} // namespace

TrackSettings readTrackSettings(const IniFile& ini, const QString& section) {
    TrackSettings s;
    // Each field still holds its initial value when it is passed as the default, so the defaults
    // are written once, in the struct.
    s.maxRateDegPerS = settingValue(ini, section, "TrackMaxRate", s.maxRateDegPerS, 0.01, 4.55);
    s.accelDegPerS2 = settingValue(ini, section, "TrackAccel", s.accelDegPerS2, 0.01, 100);
    s.minAltitudeDeg = settingValue(ini, section, "TrackMinAltitude", s.minAltitudeDeg, 0, 80);
    return s;
}

// Builds the widgets and their connections but reads no file and computes no pass: the rows come
// with the first reload.
SatellitesWindow::SatellitesWindow(QWidget* parent, QString path,
                                   std::function<orbit::UtcJulianDate()> now,
                                   std::function<std::optional<orbit::Site>()> site)
    : QWidget(parent, Qt::Window), path_(std::move(path)), now_(std::move(now)),
      site_(std::move(site)) {
    setObjectName(QStringLiteral("satellites"));
    setWindowTitle(QStringLiteral("Satellites"));
    auto* layout = new QVBoxLayout(this);
    header_ = new QLabel(this);
    header_->setObjectName(QStringLiteral("satellitesHeader"));
    header_->setWordWrap(true);
    layout->addWidget(header_);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("satelliteFilter"));
    filter_->setPlaceholderText(QStringLiteral("ISS, NOAA, 25544…"));
    filter_->setClearButtonEnabled(true);
    // With the filter on the field and the list, handleKey sees their key presses before they do.
    filter_->installEventFilter(this);
    layout->addWidget(filter_);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("satelliteList"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setColumnCount(Columns);
    list_->setHeaderLabels({QStringLiteral("Nom"), QStringLiteral("Âge"),
                            QStringLiteral("Lever (TU)"), QStringLiteral("Haut. max"),
                            QStringLiteral("Éclairé"), QStringLiteral("Suivi")});
    list_->header()->setSectionResizeMode(Name, QHeaderView::Stretch);
    list_->header()->setStretchLastSection(false);
    list_->setColumnWidth(Age, 110);
    list_->setColumnWidth(Rise, 110);
    for (int c : {Highest, Visible})
        list_->setColumnWidth(c, 70);
    list_->setColumnWidth(Followable, 120);
    list_->installEventFilter(this);
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    addFileButton_ = new QPushButton(QStringLiteral("Ajouter un fichier…"), this);
    addFileButton_->setObjectName(QStringLiteral("addSatelliteFile"));
    pasteButton_ = new QPushButton(QStringLiteral("Coller"), this);
    pasteButton_->setObjectName(QStringLiteral("pasteSatellites"));
    deleteButton_ = new QPushButton(QStringLiteral("Supprimer"), this);
    deleteButton_->setObjectName(QStringLiteral("deleteSatellite"));
    stopButton_ = new QPushButton(QStringLiteral("Arrêter le suivi"), this);
    stopButton_->setObjectName(QStringLiteral("stopTracking"));
    stopButton_->setEnabled(false);
    for (QPushButton* b : {addFileButton_, pasteButton_, deleteButton_, stopButton_}) {
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus); // the keys stay with the field and the list
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("satellitesStatus"));
    status_->setWordWrap(true);
    layout->addWidget(status_);
    trackStatus_ = new QLabel(this);
    trackStatus_->setObjectName(QStringLiteral("trackStatus"));
    trackStatus_->setWordWrap(true);
    layout->addWidget(trackStatus_);
    resize(720, 420);

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setObjectName(QStringLiteral("satellitesRefresh"));
    refreshTimer_->setInterval(kRefreshMs);
    // Set up here but not started: showEvent starts it and closeEvent stops it.
    connect(refreshTimer_, &QTimer::timeout, this, [this] { guarded([&] { refresh(); }); });
    // Typing only rebuilds the rows; the passes do not depend on the filter and are costly to
    // find, so they are not searched again.
    connect(filter_, &QLineEdit::textChanged, this, [this] { guarded([&] { fill(); }); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { guarded([&] { track(); }); });
    connect(addFileButton_, &QPushButton::clicked, this, [this] {
        guarded([&] {
            const QString name = QFileDialog::getOpenFileName(
                this, QStringLiteral("Ajouter des satellites"), QString(),
                QStringLiteral("Éléments orbitaux (*.txt *.tle);;Tous les fichiers (*)"));
            if (!name.isEmpty()) addFile(name);
        });
    });
    connect(pasteButton_, &QPushButton::clicked, this,
            [this] { guarded([&] { addText(QGuiApplication::clipboard()->text()); }); });
    connect(deleteButton_, &QPushButton::clicked, this,
            [this] { guarded([&] { removeSelected(); }); });
    connect(stopButton_, &QPushButton::clicked, this, &SatellitesWindow::stopRequested);
}

// Only stores the values. The passes follow a new minimum altitude at the next refresh.
void SatellitesWindow::setTrackSettings(const TrackSettings& settings) {
    settings_ = settings;
}

// A file that cannot be read leaves an empty list and throws nothing; fill then shows the hint to
// add elements.
void SatellitesWindow::reload() {
    entries_.clear();
    const FileRead read = readRegularFile(path_, kMostFileBytes);
    if (read.read) entries_ = readSatelliteText(QString::fromUtf8(read.bytes)).entries;
    refresh();
}

void SatellitesWindow::refresh() {
    // One time is kept for the whole refresh, so the ages, the passes and the header agree, and a
    // later fill for a new filter shows ages for that same moment.
    computedAt_ = now_();
    const std::optional<orbit::Site> site = site_();
    siteKnown_ = site.has_value();
    // Sized to entries_ even without a site, because fill and nextPass use the same index in both.
    passes_.assign(entries_.size(), std::nullopt);
    if (site) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const orbit::Sgp4 orbit(entries_[i].set);
            // A set that gives no orbit keeps an empty pass; its row stays, with its age, and
            // reads as having no pass.
            if (orbit.initError() != orbit::Sgp4Error::None) continue;
            for (const orbit::Pass& pass : orbit::findPasses(
                     orbit, *site, computedAt_, kPassSearchS, settings_.minAltitudeDeg))
                if (pass.set.secondsSince(computedAt_) > 0) {
                    // The first pass whose set is still ahead, which may be one already under way.
                    passes_[i] = pass;
                    break;
                }
        }
    }
    // The sign becomes a letter, O being west: latitude -21.1 and longitude 55.5 read "21.1000° S,
    // 55.5000° E".
    header_->setText(
        (site ? QStringLiteral("Lieu : %1° %2, %3° %4")
                    .arg(QString::number(std::abs(site->latitudeDeg), 'f', 4))
                    .arg(site->latitudeDeg < 0 ? QLatin1Char('S') : QLatin1Char('N'))
                    .arg(QString::number(std::abs(site->longitudeDeg), 'f', 4))
                    .arg(site->longitudeDeg < 0 ? QLatin1Char('O') : QLatin1Char('E'))
              : QStringLiteral("Lieu inconnu : les passages ne peuvent être calculés")) +
        QStringLiteral(" ; passages au-dessus de %1°, calculés le %2 TU")
            .arg(QString::number(settings_.minAltitudeDeg, 'f', 0), utcTimeText(computedAt_)));
    fill();
}

std::optional<orbit::Pass> SatellitesWindow::nextPass(std::size_t entry) const {
    // Empty both for an index past the end and for an entry without a pass.
    return entry < passes_.size() ? passes_[entry] : std::nullopt;
}

// Rebuilds the rows from what refresh left, in the order of entries_. A row stays when the folded
// name contains the query or the catalogue number starts with it: "255" finds 25544 by its number,
// "544" does not.
void SatellitesWindow::fill() {
    const QString query = sky::CatalogueSearch::fold(filter_->text());
    // Read before the list is cleared, since the index lives in the row that clear deletes.
    const std::optional<std::size_t> before = selected();
    list_->setUpdatesEnabled(false);
    list_->clear();
    const double jd = computedAt_.whole + computedAt_.fraction;
    QTreeWidgetItem* current = nullptr;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const SatelliteEntry& e = entries_[i];
        const QString number = QString::number(e.set.catalogueNumber);
        if (!query.isEmpty() && !sky::CatalogueSearch::fold(e.name()).contains(query) &&
            !number.startsWith(query))
            continue;
        auto* row = new QTreeWidgetItem;
        row->setText(Name, e.name());
        row->setToolTip(Name, QStringLiteral("n° %1").arg(number));
        row->setText(Age, ageText(elementAgeDays(e.set, jd)));
        // Asked first, because without a site the passes are empty too and the row would wrongly
        // say that none comes in 48 hours.
        if (!siteKnown_) {
            row->setText(Rise, QStringLiteral("lieu inconnu"));
        } else if (const auto& pass = passes_[i]) {
            row->setText(Rise, pass->upAtStart ? QStringLiteral("levé") : utcTimeText(pass->rise));
            row->setText(Highest, QString::number(pass->maxAltitudeDeg, 'f', 0) + QChar(0x00B0));
            row->setText(Visible, pass->visible ? QStringLiteral("oui") : QStringLiteral("non"));
            row->setText(Followable, orbit::followable(*pass, settings_.maxRateDegPerS)
                                         ? QStringLiteral("oui")
                                         : QStringLiteral("non : trop près du zénith"));
        } else {
            row->setText(Rise, QStringLiteral("aucun en 48 h"));
        }
        row->setTextAlignment(Highest, Qt::AlignRight | Qt::AlignVCenter);
        row->setData(Name, EntryRole, QVariant::fromValue<qulonglong>(i));
        list_->addTopLevelItem(row);
        // The first row shown is the fallback, and the entry selected before takes over when it
        // comes. With entries 0, 2 and 5 shown and 2 selected before, current goes from 0 to 2 and
        // stays there.
        if (before == i || !current) current = row;
    }
    // Null when the filter leaves no row; selected then returns nothing, and Enter and Delete have
    // no effect.
    if (current) list_->setCurrentItem(current);
    list_->setUpdatesEnabled(true);
    // The empty list is tested before the empty result, so a filter is not blamed when there is
    // nothing to filter.
    if (entries_.empty())
        status_->setText(QStringLiteral("Aucun satellite : ajoutez des éléments orbitaux "
                                        "(un fichier ou un texte collé)"));
    else if (!list_->topLevelItemCount())
        status_->setText(QStringLiteral("Aucun satellite ne porte ce nom : « %1 »")
                             .arg(filter_->text().trimmed()));
    else
        status_->clear();
}

std::vector<std::size_t> SatellitesWindow::shownEntries() const {
    std::vector<std::size_t> out;
    for (int r = 0; r < list_->topLevelItemCount(); ++r)
        out.push_back(std::size_t(list_->topLevelItem(r)->data(Name, EntryRole).toULongLong()));
    return out;
}

std::optional<std::size_t> SatellitesWindow::selected() const {
    const QTreeWidgetItem* item = list_->currentItem();
    if (!item) return std::nullopt;
    // The index holds only until entries_ next changes; callers use it at once.
    return std::size_t(item->data(Name, EntryRole).toULongLong());
}

void SatellitesWindow::save() {
    writeFileReplacing(path_, satelliteFileText(entries_));
}

// Good sets are merged, saved and shown before the refusals are thrown: a text with two good sets
// and a bad one adds the two and still reports the third. When the sets are all older than those
// held, nothing is saved and nothing is thrown.
void SatellitesWindow::addText(const QString& text) {
    const SatelliteText read = readSatelliteText(text);
    const int taken = mergeSatellites(entries_, read.entries);
    if (taken > 0) {
        save();
        refresh();
    }
    if (!read.refusals.isEmpty())
        throw std::runtime_error((QStringLiteral("Éléments orbitaux refusés :\n") +
                                  read.refusals.join(QLatin1Char('\n')))
                                     .toStdString());
    if (read.entries.empty())
        throw std::runtime_error("Aucun jeu d'éléments orbitaux dans ce texte");
}

void SatellitesWindow::addFile(const QString& fileName) {
    const FileRead read = readRegularFile(fileName, kMostFileBytes);
    if (!read.read)
        throw std::runtime_error(
            QStringLiteral("Ne peut lire le fichier %1").arg(fileName).toStdString());
    addText(QString::fromUtf8(read.bytes));
}

void SatellitesWindow::removeSelected() {
    const std::optional<std::size_t> entry = selected();
    if (!entry) return;
    // The rows still carry the old indexes until refresh rebuilds them. Selection goes by index,
    // so it passes to the satellite that followed, or to the first row shown if that index has
    // none.
    entries_.erase(entries_.begin() + std::ptrdiff_t(*entry));
    save();
    refresh();
}

void SatellitesWindow::showTracking(const QString& status, bool running) {
    trackStatus_->setText(status);
    // handleKey reads this to decide whether an arrow stops the tracking or moves the selection.
    tracking_ = running;
    stopButton_->setEnabled(running);
}

void SatellitesWindow::track() {
    if (const auto entry = selected()) emit trackRequested(*entry);
}

// True means the key is used up and goes no further; false leaves it to the widget that had it.
// watched is the field, the list, or the window when called from keyPressEvent.
bool SatellitesWindow::handleKey(QObject* watched, QKeyEvent* key) {
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        guarded([&] { track(); });
        return true;
    case Qt::Key_Escape:
    case Qt::Key_End:
        // Sent whether or not a tracking is shown, so these two keys do not wait on tracking_. End
        // therefore never moves the field's cursor or the list's selection.
        emit stopRequested();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Tracking is stopped by an arrow as a slew is; otherwise they move the selection.
        if (tracking_) {
            emit stopRequested();
            return true;
        }
        // Lets one choose a row while typing. The copy passes through eventFilter again with the
        // list as watched, falls to the false below, and so reaches the list's own handling
        // without looping.
        if (watched == filter_ && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            QKeyEvent copy(key->type(), key->key(), key->modifiers());
            QCoreApplication::sendEvent(list_, &copy);
            return true;
        }
        return false;
    case Qt::Key_Delete:
        // Inside the field's text Delete edits the text. With the cursor at the end, an empty
        // field included, there is nothing after it to delete, so the key removes the selected
        // satellite.
        if (watched == list_ || filter_->cursorPosition() == filter_->text().size()) {
            guarded([&] { removeSelected(); });
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool SatellitesWindow::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested first because the cast to a key event is valid only for one.
    if (event->type() == QEvent::KeyPress && (watched == filter_ || watched == list_) &&
        handleKey(watched, static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void SatellitesWindow::keyPressEvent(QKeyEvent* event) {
    // Takes the keys that come to the window itself, such as those its children leave unhandled,
    // under the same rules.
    if (!handleKey(this, event)) QWidget::keyPressEvent(event);
}

void SatellitesWindow::showEvent(QShowEvent* event) {
    // Only starts the interval: rows already there keep their computed time until the timer first
    // fires or someone calls refresh.
    refreshTimer_->start();
    QWidget::showEvent(event);
}

void SatellitesWindow::closeEvent(QCloseEvent* event) {
    refreshTimer_->stop();
    // Closing asks for a stop as Escape does, so a tracking is not left running without the window
    // that shows it and can stop it.
    emit stopRequested();
    QWidget::closeEvent(event);
}

} // namespace caelidor
