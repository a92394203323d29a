// The "Ciel" menu on the real window: its place and items, the site's keys as the settings
// file holds them (read, shown, written only when set in the dialog, a wrong one left as
// it is) and the solar filter, asked for and never kept.
#include "tests/support/FormHarness.h"

#include "app/SkySide.h"
#include "platform/Application.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace caelidor;

namespace {

// A file that cannot be opened gives "<missing>" while an empty one gives an empty array, so the
// two stay apart in a failure message that prints the text.
QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// WriteOnly truncates, so the text replaces whatever the file held. Without the Text flag the
// "\r\n" ends go out as given, and a short write counts as failure.
bool store(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Runs look on the next modal window once it shows, then leaves it to look to close it.
void onNextModal(std::function<void(QWidget*)> look) {
    // Must be called before the trigger() that opens the dialog: that call returns only once the
    // dialog is closed, so the timer has to tick inside the dialog's own event loop.
    auto* poll = new QTimer(qApp);
    // The lambda copies poll and look because onNextModal has returned long before the first tick.
    // With poll as context, the connection goes when the timer does.
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        // Stopped before look runs, since look may spin events and a further tick would call it a
        // second time. deleteLater, not delete, because this code is running from the timer's own
        // signal.
        poll->stop();
        poll->deleteLater();
        look(modal);
    });
    poll->start(10);
}

// One start of the program on a given path. A test that needs a restart ends the scope of the
// first Run, then builds another on the same path.
struct Run {
    explicit Run(const QString& exe) {
        // Comes before the window is built: the settings file is looked for beside this path, and
        // the window shows what it holds as soon as it exists.
        setExePath(exe);
        setComDevices({{1, com1.slavePath()}});
        installProgramFonts();
        form = std::make_unique<MainWindow>();
        form->show();
    }
    HandControlPty com1;
    ErrorRecorder errors;
    // Declared last so that it is destroyed first, while the port and the error recorder it may
    // still use are alive.
    std::unique_ptr<MainWindow> form;
};

} // namespace

class SiteTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void skyMenuAfterTheEvents();
    void siteFromTheFile_data();
    void siteFromTheFile();
    void siteSetInTheDialogIsWritten();
    void wrongSiteInTheDialogIsNotTaken();
    void solarFilterAskedAndNeverKept();

private:
    // Held by pointer so that init() can swap in a new folder; dropping the old QTemporaryDir
    // removes its files.
    std::unique_ptr<QTemporaryDir> folder_;
    // No test creates this file. Only its path matters, as it places caelidor.ini in the same
    // folder.
    QString exe() const { return folder_->filePath(QStringLiteral("caelidor")); }
    QString ini() const { return folder_->filePath(QStringLiteral("caelidor.ini")); }
};

void SiteTest::init() {
    // Qt Test calls init() before each test function and each data row, so no row sees settings
    // left by another.
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
}

void SiteTest::skyMenuAfterTheEvents() {
    Run run(exe());
    QStringList titles;
    for (QAction* a : run.form->menuBar()->actions())
        titles << a->text();
    // Comparing the whole list checks order as well as presence: "Ciel" stands between
    // "Evénements" and "Aide". The parentheses keep the commas inside the braces from splitting
    // the macro's arguments.
    QCOMPARE(titles, (QStringList{"Communication", "Options", "Evénements", "Ciel", "Aide"}));
    QStringList items;
    for (QAction* a : run.form->sky()->menu()->actions())
        items << a->text();
    QCOMPARE(items,
             (QStringList{"Chercher un objet…", "Satellites…", "Lieu d'observation…",
                          "Filtre solaire monté"}));
    QCOMPARE(run.form->sky()->findAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QVERIFY(run.form->sky()->solarFilterAction()->isCheckable());
    QVERIFY(!run.form->sky()->solarFilterAction()->isChecked());
}

// keys is the raw text put in the file, shown the full description expected, and used whether
// site() holds a value.
void SiteTest::siteFromTheFile_data() {
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("used");
    QTest::newRow("none") << QByteArray()
                          << QStringLiteral("Lieu inconnu : les GOTO « Azm / Alt » ne sont pas "
                                            "protégés du Soleil")
                          << false;
    QTest::newRow("Paris") << QByteArray("Latitude=48.8566\r\nLongitude=2.3522\r\nElevation=35\r\n")
                           << QStringLiteral("Lieu : 48.8566° N, 2.3522° E, 35 m") << true;
    // Key case, blanks around "=" and decimal commas are all accepted: "-33,45 " reads as -33.45
    // and shows as 33.4500° S. With no Elevation key the height is 0 m.
    QTest::newRow("commas, south and west, blanks")
        << QByteArray("latitude = -33,45 \r\nLONGITUDE=-70,6667\r\n")
        << QStringLiteral("Lieu : 33.4500° S, 70.6667° O, 0 m") << true;
    QTest::newRow("latitude out of range")
        << QByteArray("Latitude=95\r\nLongitude=2.35\r\nElevation=35\r\n")
        << QStringLiteral("Lieu inconnu (lieu des réglages non utilisé : Latitude « 95 » hors de "
                          "-90..90) : les GOTO « Azm / Alt » ne sont pas protégés du Soleil")
        << false;
    // "35m" is not cut down to 35, and one bad key rules out the whole site even though both
    // coordinates are good.
    QTest::newRow("unreadable elevation")
        << QByteArray("Latitude=48.85\r\nLongitude=2.35\r\nElevation=35m\r\n")
        << QStringLiteral("Lieu inconnu (lieu des réglages non utilisé : Elevation « 35m » n'est "
                          "pas un nombre) : les GOTO « Azm / Alt » ne sont pas protégés du Soleil")
        << false;
}

// What the file says is shown as such, and the keys stay in the file as they were.
void SiteTest::siteFromTheFile() {
    QFETCH(QByteArray, keys);
    QFETCH(QString, shown);
    QFETCH(bool, used);
    QVERIFY(store(ini(), "[caelidor]\r\n" + keys + "COM=1\r\n"));
    {
        Run run(exe());
        QCOMPARE(run.form->sky()->siteDescription(), shown);
        QCOMPARE(run.form->sky()->site().has_value(), used);
        // The window is closed and destroyed before the file is read, so anything it writes on its
        // way out is part of what is checked.
        run.form->close();
    }
    const QByteArray after = fileText(ini());
    QVERIFY2(after.contains(keys), after.constData());
    // "atitude" matches both "Latitude" and the "latitude" of the commas row, so a count of 1
    // shows that no second key was added beside the user's own.
    QVERIFY2(keys.isEmpty() || after.count("atitude") == 1, after.constData());
    if (keys.isEmpty()) QVERIFY2(!after.contains("Latitude"), after.constData());
}

void SiteTest::siteSetInTheDialogIsWritten() {
    QVERIFY(store(ini(), "[caelidor]\r\nLatitude=95\r\nLongitude=2\r\n"));
    {
        Run run(exe());
        onNextModal([](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            QVERIFY(dialog);
            // It starts from what the file holds, and says what is in use.
            QCOMPARE(field(*dialog, "siteLatitude")->text(), QStringLiteral("95"));
            QVERIFY(control<QLabel>(dialog, "siteInUse")->text().startsWith("Lieu inconnu"));
            // Typed with a comma on purpose: the file must get "Latitude=-31.2754", with a point.
            field(*dialog, "siteLatitude")->setText(QStringLiteral("-31,2754"));
            field(*dialog, "siteLongitude")->setText(QStringLiteral("149.0672"));
            field(*dialog, "siteElevation")->setText(QStringLiteral("1165"));
            dialog->accept();
        });
        run.form->sky()->siteAction()->trigger();
        QCOMPARE(run.form->sky()->siteDescription(),
                 QStringLiteral("Lieu : 31.2754° S, 149.0672° E, 1165 m"));
        run.form->close();
    }
    const QByteArray after = fileText(ini());
    // The two lines are sought as one block, so the new values must take the place of the old
    // ones, still adjacent. Elevation had no key before, so its position is left free.
    QVERIFY2(after.contains("Latitude=-31.2754\r\nLongitude=149.0672\r\n"), after.constData());
    QVERIFY2(after.contains("Elevation=1165\r\n"), after.constData());
    // The next run reads it back.
    Run again(exe());
    QCOMPARE(again.form->sky()->site(), (ObservingSite{-31.2754, 149.0672, 1165}));
}

void SiteTest::wrongSiteInTheDialogIsNotTaken() {
    QVERIFY(store(ini(), "[caelidor]\r\nLatitude=10\r\nLongitude=20\r\n"));
    {
        Run run(exe());
        bool toldWhy = false;
        // toldWhy is set from inside trigger() and starts false, so a dialog that gave no reason
        // fails the check after it.
        onNextModal([&toldWhy](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            QVERIFY(dialog);
            field(*dialog, "siteLongitude")->setText(QStringLiteral("200"));
            dialog->accept();
            // Still open, saying why.
            toldWhy =
                dialog->isVisible() && control<QLabel>(dialog, "siteProblem")->text() ==
                                           QStringLiteral("Longitude « 200 » hors de -180..180");
            // accept() was refused, so this is what closes the dialog and lets trigger() return.
            dialog->reject();
        });
        run.form->sky()->siteAction()->trigger();
        QVERIFY(toldWhy);
        // The site from the file still holds, with height 0 since it has no Elevation key.
        QCOMPARE(run.form->sky()->site(), (ObservingSite{10, 20, 0}));
        run.form->close();
    }
    QCOMPARE(fileText(ini()).count("Longitude"), 1);
    QVERIFY(fileText(ini()).contains("Longitude=20\r\n"));
}

void SiteTest::solarFilterAskedAndNeverKept() {
    {
        Run run(exe());
        QAction* filter = run.form->sky()->solarFilterAction();
        // Connected before the first trigger, so its count covers every change in this run.
        QSignalSpy changes(run.form->sky(), &SkySide::solarFilterChanged);
        QString question;
        onNextModal([&question](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            question = box->text();
            box->button(QMessageBox::No)->click();
        });
        filter->trigger();
        QVERIFY2(question.contains(QStringLiteral("filtre solaire")), qPrintable(question));
        QVERIFY(!filter->isChecked());
        // Zero, not two: a refused filter must not be announced as on and then off again.
        QCOMPARE(changes.size(), 0);

        onNextModal([](QWidget* modal) {
            qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
        });
        filter->trigger();
        QVERIFY(filter->isChecked());
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        // Taken off without a question.
        filter->trigger();
        // Nothing was armed to answer a box for this trigger, so a question here would have kept
        // it from returning.
        QVERIFY(!filter->isChecked());
        QCOMPARE(changes.size(), 2);
        // Put on once more so that the run ends with the filter mounted; otherwise finding it off
        // in the next run would prove nothing.
        onNextModal([](QWidget* modal) {
            qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
        });
        filter->trigger();
        QVERIFY(filter->isChecked());
        run.form->close();
    }
    // "iltre" catches the key with either a capital or a small first letter.
    QVERIFY(!fileText(ini()).contains("iltre"));
    Run again(exe());
    QVERIFY(!again.form->sky()->solarFilterAction()->isChecked());
}

QTEST_MAIN(SiteTest)
#include "test_sky.moc"
