// The finder: a window of its own with a search field and the objects it matches as one
// types, each with its kind, magnitude and where it stands now; what is below the horizon
// greyed. Enter or a double click on the selected row chooses it. The catalogue and the
// places are made when the finder first opens, never before.
#pragma once

#include "sky/Search.h"

#include <QDialog>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace caelidor {

class FinderDialog : public QDialog {
    Q_OBJECT
public:
    explicit FinderDialog(QWidget* parent);
    ~FinderDialog() override;

    // The sky the rows are computed for (the site may be unknown) and the header's text.
    void showSky(const sky::SkyAt& sky, const QString& header);
    const sky::Catalogue& catalogue() const;
    // The row chosen by Enter would be this object (none when the list is empty).
    std::optional<std::size_t> selected() const;

    // Rows at most: a keystroke never fills more.
    static constexpr std::size_t kMostRows = 200;

signals:
    void chosen(std::size_t object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search();
    void fill(const std::vector<sky::SearchHit>& hits);
    void choose(QTreeWidgetItem* item);

    QLabel* header_;
    QLineEdit* query_;
    QTreeWidget* list_;
    QLabel* status_;
    std::unique_ptr<sky::CatalogueSearch> search_;
    sky::SkyNow now_;
};

} // namespace caelidor
