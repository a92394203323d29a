// Random sequences of what a user and the line can do to the real window (presses,
// releases, menus, focus losses, minimising, disconnects, a line that hangs up under a
// write): once every hold has ended, the last slew frame on the line is followed by a stop
// and nothing is left marked as moving. Seeded, so a failing sequence replays; the step
// list of a failure is printed.
#include "tests/support/FormHarness.h"

#include "platform/ImageView.h"

#include <QApplication>
#include <QMenu>
#include <QRandomGenerator>
#include <QWindow>

#include <memory>
#include <optional>

using namespace caelidor;

namespace {

constexpr char SlewLetter = 'P';
constexpr char StopLetter = 'T';

// The first letters of the frames on the line, without the poll's requests.
QByteArray frameLetters(const QByteArray& all) {
    QByteArray letters;
    for (qsizetype i = 0; i < all.size();) {
        const char c = all[i];
        if (c != 'Z' && c != 'E') letters += c;
        // A slew frame is eight bytes long and a stop two, so their payload is stepped over: a
        // rate byte that happens to read "T" must not count as a stop. A slew, one "Z" and a stop,
        // 8 + 1 + 2 bytes, move i through 0, 8, 9 and 11 and give "PT".
        i += c == SlewLetter ? 8 : c == StopLetter ? 2 : 1;
    }
    return letters;
}

// One seeded run on a form that outlives it. The caller constructs it, calls start(), then run(),
// then reads written and log. The seed decides the draws, and some steps return before drawing
// when there is nothing to do, so adding or reordering a draw changes what every seed replays.
class Sequence {
public:
    Sequence(FormHarness& h, quint32 seed) : h_(h), f_(*h.form), random_(seed) {}

    // Runs steps random actions, then ends every hold as a user would.
    void run(int steps) {
        for (int i = 0; i < steps; ++i)
            step();
        // The order matters: the holds end first, then a lost line is replaced so that a stop
        // still owed has somewhere to go, then pending events run, and the last bytes are
        // collected after all of them.
        releaseAll();
        if (!f_.mount()->connected()) reconnect();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        collect();
    }

    // Bytes from successive lines are joined in the order they were used, so a stop sent on a new
    // connection counts for a slew begun on the line that hung up.
    QByteArray written;
    QStringList log;

private:
    void step() {
        // bounded(12) gives 0 to 11. Key presses and key releases have two cases each, so each
        // comes up twice as often as any other action.
        switch (random_.bounded(12)) {
        case 0:
        case 1:
            return pressKey();
        case 2:
        case 3:
            return releaseKey();
        case 4:
            return pressDial();
        case 5:
            return releaseDial();
        case 6:
            log << "menu opened and closed";
            control<QMenu>(f_, "optionsMenu")->popup(f_.mapToGlobal(QPoint(40, 0)));
            QTRY_VERIFY(control<QMenu>(f_, "optionsMenu")->isVisible());
            // Closing one popup can leave another active, so this goes on until none is left.
            while (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            return;
        case 7:
            log << "focus lost and back";
            other_.show();
            other_.activateWindow();
            QTRY_VERIFY(other_.isActiveWindow());
            return activate();
        case 8:
            log << "minimised and restored";
            f_.showMinimized();
            QTRY_VERIFY(f_.isMinimized());
            f_.showNormal();
            return activate();
        case 9:
            log << "connect button";
            // The same button connects and disconnects. When the form is disconnected the old line
            // may be gone, so a new one is made first.
            if (!f_.mount()->connected()) return reconnect();
            QTest::mouseClick(control<QToolButton>(f_, "connectButton"), Qt::LeftButton);
            return;
        case 10:
            return hangUp();
        case 11:
            log << "stop button";
            QTest::mouseClick(control<QToolButton>(f_, "stopButton"), Qt::LeftButton);
            return;
        }
    }

    void pressKey() {
        const int k = keys[random_.bounded(4)];
        log << QStringLiteral("key %1 pressed").arg(k, 0, 16);
        key(f_.windowHandle(), QEvent::KeyPress, k);
        // The four arrow codes are consecutive from Key_Left, so the shift is 0 to 3: Key_Down
        // sets bit 3, mask 8. A second press of a held key is sent too and leaves the bit set.
        held_ |= 1u << (k - Qt::Key_Left);
    }
    void releaseKey() {
        const int k = keys[random_.bounded(4)];
        if (!(held_ & (1u << (k - Qt::Key_Left)))) return;
        log << QStringLiteral("key %1 released").arg(k, 0, 16);
        key(f_.windowHandle(), QEvent::KeyRelease, k);
        held_ &= ~(1u << (k - Qt::Key_Left));
    }
    void pressDial() {
        // The single left button can hold one dial at a time.
        if (dial_) return;
        const bool horizontal = random_.bounded(2) == 0;
        dial_ = horizontal ? static_cast<QWidget*>(control<caelidor::ImageView>(f_, "axis1Dial"))
                           : control<caelidor::ImageView>(f_, "axis2Dial");
        const int far = random_.bounded(2) == 0 ? 10 : dial_->width() - 10;
        dialAt_ = horizontal ? QPoint(far, dial_->height() / 2) : QPoint(dial_->width() / 2, far);
        log << QStringLiteral("%1 pressed at %2,%3")
                   .arg(dial_->objectName())
                   .arg(dialAt_.x())
                   .arg(dialAt_.y());
        QTest::mousePress(dial_, Qt::LeftButton, {}, dialAt_);
    }
    void releaseDial() {
        if (!dial_) return;
        log << QStringLiteral("%1 released").arg(dial_->objectName());
        QTest::mouseRelease(dial_, Qt::LeftButton, {}, dialAt_);
        dial_ = nullptr;
    }
    void releaseAll() {
        for (int k : keys)
            if (held_ & (1u << (k - Qt::Key_Left))) key(f_.windowHandle(), QEvent::KeyRelease, k);
        held_ = 0;
        releaseDial();
    }

    void activate() {
        f_.activateWindow();
        QTRY_VERIFY(f_.isActiveWindow());
    }

    // The line hangs up: what the program wrote so far is taken, its next writes fail.
    void hangUp() {
        if (!line_) return;
        log << "line hung up";
        // Must come before the reset: once the line is destroyed its unread bytes cannot be had.
        collect();
        line_.reset();
        QTRY_VERIFY(!f_.mount()->connected());
    }

    void reconnect() {
        log << "reconnected on a new line";
        // Assigning line_ below destroys the old line, so its bytes are taken first.
        collect();
        line_ = std::make_unique<FakePty>();
        // The port keeps its name but now leads to the new line; this has to be in place before
        // the click opens it.
        setComDevices({{h_.com, line_->slavePath()}});
        QTest::mouseClick(control<QToolButton>(f_, "connectButton"), Qt::LeftButton);
        QVERIFY(f_.mount()->connected());
    }

    void collect() {
        if (!line_) return;
        char chunk[4096];
        ssize_t n;
        // Ends at the first read that returns 0 or -1, so the master must not block when it is
        // empty.
        while ((n = ::read(line_->master(), chunk, sizeof chunk)) > 0)
            written.append(chunk, n);
    }

    static constexpr int keys[] = {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down};
    FormHarness& h_;
    MainWindow& f_;
    QRandomGenerator random_;
    QWidget other_;
    // Null from a hang-up until the next reconnect; hangUp() and collect() then do nothing.
    std::unique_ptr<FakePty> line_;
    unsigned held_ = 0;
    QWidget* dial_ = nullptr;
    QPoint dialAt_;

public:
    void start() {
        h_.portItem()->trigger();
        line_ = std::make_unique<FakePty>();
        setComDevices({{h_.com, line_->slavePath()}});
        QTest::mouseClick(control<QToolButton>(f_, "connectButton"), Qt::LeftButton);
        QVERIFY(f_.mount()->connected());
    }
};

} // namespace

class SequencesTest : public QObject {
    Q_OBJECT
private slots:
    void everySlewEndsWithAStop();
};

void SequencesTest::everySlewEndsWithAStop() {
    // CAELIDOR_SEQUENCE_SEED and CAELIDOR_SEQUENCES explore further than the suite does.
    const quint32 firstSeed = quint32(qEnvironmentVariableIntValue("CAELIDOR_SEQUENCE_SEED"));
    const int count = qEnvironmentVariableIsSet("CAELIDOR_SEQUENCES")
                          ? qEnvironmentVariableIntValue("CAELIDOR_SEQUENCES")
                          : 100;
    FormHarness h;
    QVERIFY(h.active);
    qsizetype slews = 0;
    // The form lives on across sequences, as a user's session does.
    for (int i = 0; i < count; ++i) {
        const quint32 seed = firstSeed + quint32(i);
        Sequence s(h, seed);
        s.start();
        s.run(16);
        const QByteArray letters = frameLetters(s.written);
        slews += letters.count(SlewLetter);
        const qsizetype lastSlew = letters.lastIndexOf(SlewLetter);
        // No slew at all passes. "PTPPT" passes, its last P at 3 and a T at 4; "PTP" fails, since
        // no T follows index 2.
        const bool stopped = lastSlew < 0 || letters.indexOf(StopLetter, lastSlew) > lastSlew;
        const QString what = QStringLiteral("seed %1: frames %2 after\n  %3")
                                 .arg(seed)
                                 .arg(QString::fromLatin1(letters))
                                 .arg(s.log.join(QStringLiteral("\n  ")));
        QVERIFY2(stopped, qPrintable(what));
        // The frames show what was sent; this checks what the form believes, which would otherwise
        // carry over into the next sequence.
        QVERIFY2(!h.form->mount()->slewMayRun() && !h.form->mount()->stopOwed() &&
                     h.form->motion()->keysHeld().none(),
                 qPrintable(what));
        // Leaves the form disconnected, because start() clicks this same button expecting it to
        // connect.
        QTest::mouseClick(control<QToolButton>(*h.form, "connectButton"), Qt::LeftButton);
        QVERIFY(!h.form->mount()->connected());
    }
    qInfo("%d sequences from seed %u: %lld slew frames, %lld boxes", count, firstSeed,
          qlonglong(slews), qlonglong(h.errors.messages.size()));
    // Sequences that never slewed would prove nothing.
    QVERIFY(slews >= count);
}

QTEST_MAIN(SequencesTest)
#include "test_sequences.moc"
