// The main window's design, start-up, activation and the connect toggle.
#include "tests/support/FormHarness.h"

#include "platform/ErrorBox.h"
#include "platform/TSaveDialog.h"
#include "platform/TShape.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace caelidor;

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void designPlacesAndSizes_data();
    void designPlacesAndSizes();
    void captionsAndHints();
    void menusAsDesigned();
    void startupWithoutPorts();
    void focusGoesToRateButtonOnActivation();
    void portListedConnectAndDisconnect();
    void choosingAPortWhileConnectedDisconnects();
    void failedConnectLeavesButtonDownAndSecondPressReleases();
    void closingTheWindowClosesThePort();
    void errorBoxTextAndSingleBox();
};

void WindowTest::designPlacesAndSizes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place"); // in the client area of the parent
    const struct {
        const char* name;
        QRect r;
    } rows[] = {
        {"Panel2", {0, 0, 176, 46}},        {"Button2", {1, 1, 129, 41}},
        {"Activer", {131, 1, 41, 41}},      {"Panel3", {0, 50, 176, 46}},
        {"SBAzmAlt", {1, 1, 64, 41}},       {"SBADDec", {66, 1, 64, 41}},
        {"SpeedButton2", {131, 1, 41, 41}}, {"Panel1", {0, 100, 176, 46}},
        {"Button1", {131, 1, 41, 41}},      {"Panel6", {1, 1, 129, 41}},
        {"Panel7", {1, 1, 127, 41}},        {"journal", {0, 150, 176, 146}},
        {"Image1", {180, 0, 146, 146}},     {"Image2", {180, 150, 146, 146}},
        {"Shape1", {310, 130, 11, 11}},     {"Edit6", {45, 5, 21, 13}},
        {"Edit7", {75, 5, 16, 13}},         {"Edit8", {102, 5, 16, 13}},
        {"Edit5", {36, 23, 6, 13}},         {"Edit9", {45, 23, 21, 13}},
        {"Edit10", {75, 23, 16, 13}},       {"Edit11", {102, 23, 16, 13}},
        {"Edit1", {51, 5, 16, 13}},         {"Edit2", {75, 5, 16, 13}},
        {"Edit3", {102, 5, 16, 13}},        {"Edit4", {36, 23, 6, 13}},
        {"Edit12", {45, 23, 21, 13}},       {"Edit13", {75, 23, 16, 13}},
        {"Edit15", {102, 23, 16, 13}},      {"Label9", {64, 5, 11, 13}},
        {"Label14", {114, 23, 11, 13}},     {"Label3", {64, 5, 11, 13}},
        {"Label8", {114, 23, 11, 13}},      {"addEntry", {0, 1, 172, 21}},
        {"journalTitle", {1, 23, 144, 21}},       {"saveJournal", {146, 23, 26, 21}},
        {"journalText", {0, 45, 172, 97}},
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.r;
}

void WindowTest::designPlacesAndSizes() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    FormHarness h;
    QCOMPARE(h.form->ClientArea->size(), QSize(328, 298)); // the Normal layout
    auto* w = h.form->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    int inset = 0;
    if (auto* frame = qobject_cast<QFrame*>(w->parentWidget())) inset = frame->frameWidth();
    QCOMPARE(w->geometry().translated(-inset, -inset), place);
}

void WindowTest::captionsAndHints() {
    FormHarness h;
    TForm1& f = *h.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Caelidor"));
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(f.minimumSize(), f.maximumSize()); // not resizable
    QCOMPARE(f.Button2->toolTip(), QStringLiteral("Track rate"));
    QCOMPARE(f.Activer->toolTip(), QStringLiteral("Connexion RS232"));
    QCOMPARE(f.SBAzmAlt->text(), QStringLiteral("Azm / Alt"));
    QCOMPARE(f.SBAzmAlt->toolTip(), QStringLiteral("Coordonnées azimutales"));
    QCOMPARE(f.SBADDec->text(), QStringLiteral("AD / Dec"));
    QCOMPARE(f.SBADDec->toolTip(), QStringLiteral("Coordonnées équatoriales"));
    QCOMPARE(f.Button1->text(), QStringLiteral("GOTO"));
    QCOMPARE(addEntryButton(&f)->toolTip(), QStringLiteral("Nouvel événement"));
    QCOMPARE(saveJournalButton(&f)->toolTip(), QStringLiteral("Sauver sous..."));
    QCOMPARE(f.Label15->text(), QStringLiteral("Azm :"));
    QCOMPARE(f.Label2->text(), QStringLiteral("Dec :"));
    QCOMPARE(f.Label11->text(), QStringLiteral("\""));
    QCOMPARE(f.Label6->text(), QStringLiteral("°"));
    const struct {
        QLineEdit* field;
        int maxLength;
        const char* designText;
    } fields[] = {{f.Edit1, 2, "00"}, {f.Edit4, 1, "+"}, {f.Edit12, 3, "000"}, {f.Edit15, 2, "00"}};
    for (const auto& c : fields) {
        QCOMPARE(c.field->maxLength(), c.maxLength);
        QCOMPARE(c.field->text(), QString::fromLatin1(c.designText)); // never filled yet
    }
    QCOMPARE(f.Edit5->maxLength(), 1);
    QCOMPARE(f.Edit6->maxLength(), 3);
    QCOMPARE(f.Edit11->maxLength(), 2);
    QVERIFY(f.Panel6->isVisible());
    QVERIFY(!f.Panel7->isVisible());
    QCOMPARE(f.Shape1->brushColor(), QColor(128, 0, 0));
    QCOMPARE(f.mount->pollTimer()->interval(), 500);
    QCOMPARE(journalClock(&f)->interval(), 500);
    QCOMPARE(saveDialog(&f)->Filter, QStringLiteral("Texte (*.txt)"));
    // "000" fits its 21-pixel field at 8 points.
    QVERIFY(f.Edit6->fontMetrics().horizontalAdvance(QStringLiteral("000")) <= 21);
}

static QStringList captionsOf(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        QString c = a->isSeparator() ? QStringLiteral("-") : a->text();
        if (a->isCheckable())
            c += a->actionGroup() ? (a->isChecked() ? " (o)" : " ( )")
                                  : (a->isChecked() ? " [x]" : " [ ]");
        if (!a->shortcut().isEmpty()) c += " " + a->shortcut().toString();
        out << c;
    }
    return out;
}

void WindowTest::menusAsDesigned() {
    FormHarness h;
    TForm1& f = *h.form;
    QStringList top;
    for (QAction* a : f.menuBar()->actions())
        top << a->text();
    QCOMPARE(top, (QStringList{"Communication", "Options", "Evénements", "Aide"}));
    QCOMPARE(captionsOf(f.Communication1), (QStringList{"Activer [ ]", "Port RS232"}));
    QCOMPARE(captionsOf(f.Configuration1),
             (QStringList{"Azm / Alt (o)", "AD / Dec ( )", "-", "Track mode", "Track rate",
                          "Direction", "-", "Offset", "-", "Affichage"}));
    QCOMPARE(captionsOf(f.RateMode1),
             (QStringList{"(None) ( )", "Azm /Alt (o)", "AQ North ( )", "AQ South ( )"}));
    QCOMPARE(captionsOf(f.Commandes1), (QStringList{"Inv. X [ ]", "Inv. Y [ ]"}));
    QCOMPARE(captionsOf(f.Offset1), (QStringList{"Reset", "Save", "Adjust"}));
    QCOMPARE(captionsOf(f.Affichage1), (QStringList{"Always on top [ ]", "-", "Normal (o)",
                                                    "Horizontal ( )", "Vertical ( )"}));
    QCOMPARE(captionsOf(f.Evnements1), (QStringList{"Ajouter Ctrl+A", "Sauver Ctrl+S"}));
    QCOMPARE(captionsOf(f.Aide1), (QStringList{"A Propos"}));
    for (const char* name : {"N1", "N2", "N3", "N4", "Mise01", "Mmoriser1", "Corriger1",
                             "Alwaysontop1", "APropos2", "RateMode10", "RateMode13"})
        QVERIFY2(f.findChild<QAction*>(name), name);
    QCOMPARE(f.RateMode12->data().toInt(), 2);
}

void WindowTest::startupWithoutPorts() {
    setComDevices({});
    ErrorRecorder errors;
    QTemporaryDir programFolder;
    SetExeName(programFolder.filePath(QStringLiteral("caelidor")));
    TForm1 f;
    QVERIFY(f.PortRS2321->actions().isEmpty());
    // The rest of start-up ran: rates, readout, mode.
    QCOMPARE(f.Button2->text(), QStringLiteral("5 : 16' arc/sec (64x)"));
    QCOMPARE(f.FTrackRate, 3840);
    QVERIFY(f.MenuRateItems[4]->isChecked() && f.PopupRateItems[4]->isChecked());
    QVERIFY(f.SBAzmAlt->isChecked() && f.AzmAlt1->isChecked());
    QCOMPARE(f.Edit6->text(), QStringLiteral("000"));
    QCOMPARE(f.Edit5->text(), QStringLiteral("+"));
    QVERIFY(f.mount->pollTimer()->isActive());
    QVERIFY(!f.mount->connected());
    QCOMPARE(f.mount->port()->Port(), 1);
    // Connecting tries COM1, which has no device here.
    QTest::mouseClick(f.Activer, Qt::LeftButton);
    QCOMPARE(errors.messages, QStringList{"Unable to open com port: 2."});
}

void WindowTest::focusGoesToRateButtonOnActivation() {
    FormHarness h;
    QVERIFY(h.active);
    QTRY_COMPARE(QApplication::focusWidget(), h.form->Button2);
    h.form->Edit9->setFocus(Qt::MouseFocusReason);
    QCOMPARE(QApplication::focusWidget(), h.form->Edit9);
    QVERIFY(h.form->FEditing);
    // Away to another window and back.
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    h.form->activateWindow();
    QTRY_VERIFY(h.form->isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), h.form->Button2);
    QVERIFY(!h.form->FEditing);
    QVERIFY(h.form->mount->pollTimer()->isActive());
}

void WindowTest::portListedConnectAndDisconnect() {
    FormHarness h;
    TForm1& f = *h.form;
    QStringList ports;
    for (QAction* a : f.PortRS2321->actions())
        ports << a->text();
    QCOMPARE(ports, QStringList{"COM3"});
    QAction* com3 = h.portItem();
    QVERIFY(!com3->isChecked());
    com3->trigger();
    QVERIFY(com3->isChecked());
    QCOMPARE(f.Activer->toolTip(), QStringLiteral("Connexion RS232 : COM3"));
    QCOMPARE(f.FComNumber, 3);
    QCOMPARE(f.mount->port()->Port(), 3);
    QVERIFY(!f.mount->connected()); // choosing does not connect

    QTest::mouseClick(f.Activer, Qt::LeftButton);
    QVERIFY(f.mount->connected());
    QVERIFY(f.Activer->isChecked() && f.Activer1->isChecked());
    f.Activer1->trigger(); // the menu item toggles as well
    QVERIFY(!f.mount->connected());
    QVERIFY(!f.Activer->isChecked() && !f.Activer1->isChecked());
    f.Activer1->trigger();
    QVERIFY(f.mount->connected());
    QVERIFY(f.Activer->isChecked() && f.Activer1->isChecked());
    QTest::mouseClick(f.Activer, Qt::LeftButton);
    QVERIFY(!f.mount->connected());
    QVERIFY(h.errors.messages.isEmpty());
}

void WindowTest::choosingAPortWhileConnectedDisconnects() {
    HandControlPty second;
    FormHarness h;
    setComDevices({{3, h.pty.slavePath()}, {4, second.slavePath()}});
    TForm1& f = *h.form;
    QVERIFY(h.connectPort());
    // The already-checked item disconnects too.
    h.portItem()->trigger();
    QVERIFY(!f.mount->connected());
    QVERIFY(!f.Activer->isChecked() && !f.Activer1->isChecked());
    QVERIFY(h.connectPort());
    // A port item that is not the connected one: COM4, created by hand as if listed.
    QAction* com4 = f.PortRS2321->addAction(QStringLiteral("COM4"));
    com4->setData(4);
    com4->setCheckable(true);
    f.PortGroup->addAction(com4);
    com4->trigger();
    QVERIFY(!f.mount->connected());
    QVERIFY(!h.portItem()->isChecked() && com4->isChecked());
    QCOMPARE(f.Activer->toolTip(), QStringLiteral("Connexion RS232 : COM4"));
    QTest::mouseClick(f.Activer, Qt::LeftButton);
    QVERIFY(f.mount->connected());
    QCOMPARE(f.mount->port()->DevicePath(), QString::fromLatin1(second.slavePath()));
    QVERIFY(h.errors.messages.isEmpty());
}

void WindowTest::failedConnectLeavesButtonDownAndSecondPressReleases() {
    FormHarness h;
    TForm1& f = *h.form;
    setComDevices({}); // the device of COM3 is gone
    h.portItem()->trigger();
    QTest::mouseClick(f.Activer, Qt::LeftButton);
    QCOMPARE(h.errors.messages, QStringList{"Unable to open com port: 2."});
    QVERIFY(f.Activer->isChecked()); // refused: down, not connected, menu unchecked
    QVERIFY(!f.Activer1->isChecked());
    QVERIFY(!f.mount->connected());
    f.Activer1->trigger(); // the menu item releases it as well, silently
    QVERIFY(!f.Activer->isChecked() && !f.Activer1->isChecked());
    QCOMPARE(h.errors.messages.size(), 1);
    // Refused again, then the button itself releases it.
    QTest::mouseClick(f.Activer, Qt::LeftButton);
    QTest::mouseClick(f.Activer, Qt::LeftButton);
    QVERIFY(!f.Activer->isChecked());
    QCOMPARE(h.errors.messages.size(), 2);
}

void WindowTest::closingTheWindowClosesThePort() {
    FormHarness h;
    QVERIFY(h.connectPort());
    h.form->close();
    QVERIFY(!h.form->mount->connected());
    QVERIFY(!h.form->mount->pollTimer()->isActive());
    QVERIFY(!journalClock(h.form.get())->isActive());
    // The device is free again.
    TComPort other;
    other.SetPort(3);
    other.Open();
    QVERIFY(other.Connected());
}

void WindowTest::errorBoxTextAndSingleBox() {
    QCOMPARE(errorBoxText("Unable to open com port: 2"),
             QStringLiteral("Unable to open com port: 2."));
    QCOMPARE(errorBoxText("Done."), QStringLiteral("Done."));
    QCOMPARE(errorBoxText("Why?"), QStringLiteral("Why?."));  // '?' sorts after '.'
    QCOMPARE(errorBoxText("Stop!"), QStringLiteral("Stop!")); // '!' sorts before '.'
    QCOMPARE(errorBoxText("a-"), QStringLiteral("a-"));
    QCOMPARE(errorBoxText(""), QString());

    // The real box: errors raised while one is open never stack a second box; they
    // follow, in order, once it closes.
    setErrorSink(nullptr);
    int mostVisible = 0;
    QStringList texts;
    QString title;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        int visible = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                ++visible;
                title = box->windowTitle();
                QCOMPARE(box->icon(), QMessageBox::Critical);
            }
        mostVisible = std::max(mostVisible, visible);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (texts.size() == 0) showError(QStringLiteral("second")); // while the first is up
            texts << box->text();
            box->accept();
        }
    });
    QTimer::singleShot(0, [] { guarded([] { throw EComIO("Operation failed: ", 9); }); });
    closer.start(50);
    guarded([] { throw std::runtime_error("first"); });
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(mostVisible, 1);
    QCOMPARE(title, QStringLiteral("Caelidor"));
    QCOMPARE(texts, (QStringList{"first.", "Operation failed: 9.", "second."}));
}

QTEST_MAIN(WindowTest)
#include "test_window.moc"
