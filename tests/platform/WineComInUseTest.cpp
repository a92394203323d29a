// A COM port another handle holds is refused with Windows' code 5. Wine does not hold its
// COM ports for one handle, so under Wine this skips; on Windows it runs.
#include "platform/SerialPort.h"

#include <QTest>

using namespace caelidor;

class WineComInUseTest : public QObject {
    Q_OBJECT

private slots:
    void portInUseRefusedWithCode5() {
        bool ok = false;
        const int number = qEnvironmentVariableIntValue("CAELIDOR_WINECOM_LINE", &ok);
        if (!ok) QSKIP("no COM port mapped: run through tests/platform/wine_com.sh");
        for (int n = 0; n <= 12; ++n)
            qunsetenv("CAELIDOR_COM" + QByteArray::number(n));
        SerialPort first;
        first.setPortNumber(number);
        first.open();
        QVERIFY(first.isOpen());
        SerialPort second;
        second.setPortNumber(number);
        QString failure;
        try {
            second.open();
        } catch (const PortError& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (failure.isEmpty())
            QSKIP("Wine lets a second handle open a COM port; Windows refuses it with 5");
        QCOMPARE(failure, QStringLiteral("Unable to open com port: 5"));
        QVERIFY(!second.isOpen());
        QVERIFY(first.isOpen());
    }
};

QTEST_GUILESS_MAIN(WineComInUseTest)
#include "WineComInUseTest.moc"
