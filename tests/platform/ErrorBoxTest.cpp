// The error box: one at a time, what came while it was open shown after it, each once.
#include "platform/ErrorBox.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace caelidor;

class ErrorBoxTest : public QObject {
    Q_OBJECT

private slots:
    // While a box is open, `raised` more messages come (the box's modal loop runs the
    // poll and the port); each box shows what it shows, and is then closed.
    void boxesInOrderEachOnce_data() {
        QTest::addColumn<QStringList>("raisedWhileFirstOpen");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing more") << QStringList() << QStringList{"Operation failed: 5."};
        QTest::newRow("a second, different error")
            << QStringList{"Operation aborted: 5"}
            << QStringList{"Operation failed: 5.", "Operation aborted: 5."};
        QTest::newRow("the same error ten times")
            << QStringList(10, "Operation failed: 5") << QStringList{"Operation failed: 5."};
        QTest::newRow("repeats of open and waiting ones dropped")
            << QStringList{"Operation aborted: 5", "Operation failed: 5", "Operation aborted: 5",
                           "Unable to open com port: 16"}
            << QStringList{"Operation failed: 5.", "Operation aborted: 5.",
                           "Unable to open com port: 16."};
    }

    void boxesInOrderEachOnce() {
        QFETCH(QStringList, raisedWhileFirstOpen);
        QFETCH(QStringList, shown);
        QStringList boxes;
        int depth = 0;
        int deepest = 0;
        ErrorBoxQueue* queue = nullptr;
        ErrorBoxQueue realQueue([&](const QString& text) {
            ++depth;
            deepest = std::max(deepest, depth);
            boxes << text;
            if (boxes.size() == 1)
                for (const QString& m : raisedWhileFirstOpen)
                    queue->show(m);
            --depth;
        });
        queue = &realQueue;

        queue->show(QStringLiteral("Operation failed: 5"));
        QCOMPARE(boxes, shown);
        QCOMPARE(deepest, 1);
        // Once every box is closed, the same error is a new event and shows again.
        queue->show(QStringLiteral("Operation failed: 5"));
        QCOMPARE(boxes, shown + QStringList{"Operation failed: 5."});
    }

    // The default sink with real modal boxes: the line lost while another box is open
    // shows after it.
    void realBoxesOneAfterTheOther() {
        setErrorSink({});
        QStringList boxes;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            boxes << box->windowTitle() + ": " + box->text();
            QCOMPARE(box->icon(), QMessageBox::Critical);
            if (boxes.size() == 1) {
                showError(QStringLiteral("Operation aborted: 5"));
                showError(QStringLiteral("Operation failed: 9"));
            }
            box->accept();
        });
        closer.start(20);
        showError(QStringLiteral("Operation failed: 9"));
        QCOMPARE(boxes, (QStringList{"Caelidor: Operation failed: 9.",
                                     "Caelidor: Operation aborted: 5."}));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // Every box of a run opens over the main window, the one that waited included, wherever
    // the window stands on the screen.
    void waitingBoxOpensOverTheMainWindow() {
        setErrorSink({});
        QMainWindow window;
        window.resize(300, 200);
        window.move(QGuiApplication::primaryScreen()->availableGeometry().topLeft() +
                    QPoint(20, 20));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QStringList parents;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            const bool over = window.frameGeometry().contains(box->frameGeometry().center());
            parents << box->text() + (box->parentWidget() == &window ? " on" : " off") +
                           (over ? " over" : " away");
            if (parents.size() == 1) showError(QStringLiteral("Operation aborted: 5"));
            box->accept();
        });
        closer.start(20);
        showError(QStringLiteral("Operation failed: 9"));
        QCOMPARE(parents,
                 (QStringList{"Operation failed: 9. on over", "Operation aborted: 5. on over"}));
    }
};

QTEST_MAIN(ErrorBoxTest)
#include "ErrorBoxTest.moc"
