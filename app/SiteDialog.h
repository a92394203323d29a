// "Lieu d'observation…": the site's three keys as text, checked as the settings file's
// reader checks them, and what is in use now.
#pragma once

#include "app/SiteSetting.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace caelidor {

class SiteDialog : public QDialog {
    Q_OBJECT
public:
    explicit SiteDialog(QWidget* parent);

    // The texts to start from and the line that says what is in use.
    void setTexts(const QString& latitude, const QString& longitude, const QString& elevation);
    void setInUse(const QString& description);
    QString latitude() const;
    QString longitude() const;
    QString elevation() const;
    // What the texts read as, once accepted.
    const SiteReading& reading() const { return reading_; }

    void accept() override;

private:
    QLineEdit* latitude_;
    QLineEdit* longitude_;
    QLineEdit* elevation_;
    QLabel* inUse_;
    QLabel* problem_;
    SiteReading reading_;
};

} // namespace caelidor
