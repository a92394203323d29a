// The about box's form. One instance, owned by the about-box component and reused by
// every opening.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
namespace caelidor {
class LinkLabel;
}

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    QLabel *icon, *banner, *linkIcon;
    QLabel *companyName, *productName, *fileDescription, *version, *copyright, *comments, *path,
        *originalFilename, *trademarks, *dateAndSize;
    QFrame* rule;
    caelidor::LinkLabel* webLink;
    QPushButton* okButton;

    QString fileName; // the file described by the path, date and size lines

    void okClicked();
    void openWebsite();

signals:
    // The box stopped being the active window, a key held in it will not see its release.
    void deactivated();

protected:
    bool event(QEvent* e) override;
};

// The program's about form, created by the first about-box component.
extern AboutDialog* aboutDialog;
