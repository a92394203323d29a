// The dials on the window: a dial is handed a new image exactly when what it shows changes;
// the arrows compare each value with the one before, so a repeat still unlights them.
#include "tests/support/FormHarness.h"

#include "platform/ImageView.h"

#include <QTimer>
#include <QToolButton>

using namespace caelidor;

namespace {

// The first dial's arrows point left and right, in both modes: at 146 px the centre is
// (73,73) and the tips lie 35 px away from it.
std::pair<QString, QString> arrowTips(const QImage& image) {
    const QPoint first(38, 73);
    const QPoint second(108, 73);
    auto name = [&](QPoint p) {
        const QRgb c = image.pixel(p) & 0xFFFFFF;
        return c == 0x00FF00   ? QStringLiteral("lime")
               : c == 0x008000 ? QStringLiteral("green")
                               : QString::number(c, 16);
    };
    return {name(first), name(second)};
}

} // namespace

class DialsTest : public QObject {
    Q_OBJECT
private slots:
    void newImageOnlyWhenThePictureChanges();
};

void DialsTest::newImageOnlyWhenThePictureChanges() {
    FormHarness h;
    MainWindow& f = *h.form;
    f.mount()->pollTimer()->stop();
    struct Step {
        const char* name;
        bool horizontal;
        TelescopeAngle axis1;
        bool newImage;
        const char* firstArrow;
        const char* secondArrow;
    };
    // Azimuth lights the right arrow when it grows; right ascension the left one. One count
    // is 20 arc seconds: the pointer stays on its pixel, the arrow still lights.
    const Step steps[] = {
        {"azimuth grows from 0", true, 0x1234, true, "green", "lime"},
        {"same value unlights", true, 0x1234, true, "green", "green"},
        {"same again changes nothing", true, 0x1234, false, "green", "green"},
        {"one count more lights", true, 0x1235, true, "green", "lime"},
        {"one count less lights the other", true, 0x1234, true, "lime", "green"},
        {"back to rest", true, 0x1234, true, "green", "green"},
        {"right ascension grows from 0", false, 0x1234, true, "lime", "green"},
        {"right ascension at rest", false, 0x1234, true, "green", "green"},
        {"right ascension unchanged", false, 0x1234, false, "green", "green"},
        {"azimuth dial again, same value as it last had", true, 0x1234, true, "green", "green"},
    };
    for (const Step& s : steps) {
        if (s.horizontal != control<QToolButton>(f, "horizontalButton")->isChecked())
            QTest::mouseClick(s.horizontal ? control<QToolButton>(f, "horizontalButton")
                                           : control<QToolButton>(f, "equatorialButton"),
                              Qt::LeftButton);
        const qint64 before = control<caelidor::ImageView>(f, "axis1Dial")->image().cacheKey();
        f.position()->showAxis1(s.axis1);
        QVERIFY2((control<caelidor::ImageView>(f, "axis1Dial")->image().cacheKey() != before) ==
                     s.newImage,
                 s.name);
        const auto [first, second] =
            arrowTips(control<caelidor::ImageView>(f, "axis1Dial")->image());
        QVERIFY2(first == QLatin1String(s.firstArrow), qPrintable(s.name + (" left: " + first)));
        QVERIFY2(second == QLatin1String(s.secondArrow),
                 qPrintable(s.name + (" right: " + second)));
    }
}

QTEST_MAIN(DialsTest)
#include "test_dials.moc"
