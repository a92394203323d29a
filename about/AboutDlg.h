// The about box's form. One instance, owned by the about-box component and reused by
// every opening.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
namespace caelidor {
class TURLLink;
}

class TAbout : public QDialog {
    Q_OBJECT
public:
    explicit TAbout(QWidget* parent = nullptr);

    QLabel *Image1, *Image2, *Image3;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9,
        *Label10;
    QFrame* Bevel1;
    caelidor::TURLLink* URLLink1;
    QPushButton* Button1;

    QString FileName; // the file described by the path, date and size lines

    void Button1Click();
    void URLLink1Click();

signals:
    // The box stopped being the active window, a key held in it will not see its release.
    void Deactivated();

protected:
    bool event(QEvent* e) override;
};

// The program's about form, created by the first about-box component.
extern TAbout* About;
