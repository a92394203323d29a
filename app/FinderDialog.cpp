/*
 * Runs the finder as a chain: each change of the query searches again, refills the list and sets
 * the status line. showSky has to come first, since it makes the search and the places that the
 * rows are filled from; until then typing does nothing. Catalogue indices tie the parts together:
 * a search hit, a place in now_ and the number stored in a row all mean the same object. That
 * number is what selected() returns and what the chosen signal carries.
 */
#include "app/FinderDialog.h"

#include "platform/ErrorBox.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace caelidor {

namespace {

// Columns comes last so that it equals the number of columns; a new column goes before it.
enum Column { Name, Kind, Magnitude, Altitude, Azimuth, Columns };
// The catalogue index is kept under this role in the Name column, and selected() and choose() read
// it back from there.
constexpr int ObjectRole = Qt::UserRole;

// Only the plus needs adding, as a negative number brings its own sign: 12.34 gives "+12.3°" with
// sign and "12.3°" without.
QString degreesText(double value, bool sign) {
    return (sign && value >= 0 ? QStringLiteral("+") : QString()) + QString::number(value, 'f', 1) +
           QChar(0x00B0);
}

} // namespace

FinderDialog::FinderDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("finder"));
    setWindowTitle(QStringLiteral("Chercher un objet"));
    auto* layout = new QVBoxLayout(this);
    header_ = new QLabel(this);
    header_->setObjectName(QStringLiteral("finderHeader"));
    header_->setWordWrap(true);
    layout->addWidget(header_);
    query_ = new QLineEdit(this);
    query_->setObjectName(QStringLiteral("finderQuery"));
    query_->setPlaceholderText(QStringLiteral("M 42, Vega, Saturne, NGC 7000…"));
    query_->setClearButtonEnabled(true);
    // The field and the list share one filter, so Enter works from either.
    query_->installEventFilter(this);
    layout->addWidget(query_);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("finderList"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setColumnCount(Columns);
    list_->setHeaderLabels({QStringLiteral("Nom"), QStringLiteral("Type"), QStringLiteral("Mag."),
                            QStringLiteral("Alt."), QStringLiteral("Azm")});
    list_->header()->setSectionResizeMode(Name, QHeaderView::Stretch);
    list_->header()->setStretchLastSection(false);
    list_->setColumnWidth(Kind, 130);
    for (int c : {Magnitude, Altitude, Azimuth})
        list_->setColumnWidth(c, 55);
    list_->installEventFilter(this);
    layout->addWidget(list_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("finderStatus"));
    layout->addWidget(status_);
    resize(560, 420);
    connect(query_, &QLineEdit::textChanged, this, [this] { guarded([&] { search(); }); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { guarded([&] { choose(item); }); });
}

FinderDialog::~FinderDialog() = default;

const sky::Catalogue& FinderDialog::catalogue() const {
    return sky::Catalogue::builtIn();
}

void FinderDialog::showSky(const sky::SkyAt& sky, const QString& header) {
    // The search is made once and kept; the places are computed again at each call, as they depend
    // on the sky given.
    if (!search_) search_ = std::make_unique<sky::CatalogueSearch>(catalogue());
    now_ = sky::skyNow(catalogue(), sky);
    header_->setText(header);
    // The query of the last time is still in the field, so its rows are made again with the new
    // places.
    search();
    query_->setFocus(Qt::OtherFocusReason);
}

void FinderDialog::search() {
    if (!search_) return;
    const QString query = query_->text();
    fill(search_->find(query, now_, kMostRows));
    if (list_->topLevelItemCount() > 0)
        status_->clear();
    else if (sky::CatalogueSearch::fold(query).isEmpty())
        status_->setText(QStringLiteral("Aucun objet au-dessus de l'horizon"));
    else
        status_->setText(
            QStringLiteral("Aucun objet ne porte ce nom : « %1 »").arg(query.trimmed()));
}

void FinderDialog::fill(const std::vector<sky::SearchHit>& hits) {
    list_->setUpdatesEnabled(false);
    // This deletes the old rows, so no pointer to an item may be kept across a search.
    list_->clear();
    const sky::Catalogue& objects = catalogue();
    // Below the horizon in the palette's own dimmed text, so a night palette dims it too.
    const QBrush below = palette().brush(QPalette::Disabled, QPalette::Text);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(qsizetype(hits.size()));
    for (const sky::SearchHit& hit : hits) {
        const sky::SkyObject& object = objects[hit.object];
        auto* row = new QTreeWidgetItem;
        row->setText(Name, object.name());
        row->setText(Kind, sky::kindText(object.kind));
        // An unknown magnitude leaves the cell empty, since a 0 would read as a bright object.
        row->setText(Magnitude,
                     object.hasMagnitude() ? QString::number(object.magnitude, 'f', 1) : QString());
        // Without a site there is no altitude or azimuth to show: both cells stay empty and
        // observed is not read.
        if (now_.hasSite()) {
            const sky::ObservedPlace& place = now_.observed[hit.object];
            row->setText(Altitude, degreesText(place.altitudeDegrees, true));
            row->setText(Azimuth, degreesText(place.azimuthDegrees, false));
        }
        for (int c : {Magnitude, Altitude, Azimuth})
            row->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        if (!now_.isUp(hit.object))
            for (int c = 0; c < Columns; ++c)
                row->setForeground(c, below);
        row->setData(Name, ObjectRole, QVariant::fromValue<qulonglong>(hit.object));
        rows << row;
    }
    // The rows go in together and belong to the list from here on.
    list_->addTopLevelItems(rows);
    // The best placed row is made current at once, so Enter can choose it without an arrow key
    // first.
    if (!rows.isEmpty()) list_->setCurrentItem(rows.front());
    list_->setUpdatesEnabled(true);
}

std::optional<std::size_t> FinderDialog::selected() const {
    const QTreeWidgetItem* item = list_->currentItem();
    if (!item) return std::nullopt;
    return std::size_t(item->data(Name, ObjectRole).toULongLong());
}

void FinderDialog::choose(QTreeWidgetItem* item) {
    // Enter on an empty list arrives here with no current item and does nothing.
    if (!item) return;
    emit chosen(std::size_t(item->data(Name, ObjectRole).toULongLong()));
}

// Enter chooses the selected row from the field or the list; the arrows move the
// selection without leaving the field.
bool FinderDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        guarded([&] { choose(list_->currentItem()); });
        // The key is used up here, so the dialog's own handling of Enter does not see it.
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Only keys from the field are passed on. The copy sent to the list comes through this
        // filter again with the list as watched, and must fall through to it: without this test it
        // would be sent again without end.
        if (watched == query_) {
            QKeyEvent copy(key->type(), key->key(), key->modifiers());
            QCoreApplication::sendEvent(list_, &copy);
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace caelidor
