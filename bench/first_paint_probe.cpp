// A Qt generic plugin that any Qt program loads from the environment, so Caelidor and the
// bare window are timed by the same code without a line of either changed:
//   QT_PLUGIN_PATH=<build>/bench/plugins QT_QPA_GENERIC_PLUGINS=firstpaint FIRST_PAINT_T0=<t>
// FIRST_PAINT_T0 is the launch time in seconds since the epoch (as bash's EPOCHREALTIME).
// Once the first window has been exposed and painted it prints
// "first paint: <ms> ms (<window title>)".
#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace {

double secondsSinceEpoch() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

class FirstPaintProbe : public QObject {
public:
    FirstPaintProbe() {
        launched_ = qEnvironmentVariable("FIRST_PAINT_T0").toDouble(&haveLaunchTime_);
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Expose && watched->isWindowType() &&
            static_cast<QWindow*>(watched)->isExposed()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Widgets paint and flush while handling the expose: report right after it.
            const QString title = static_cast<QWindow*>(watched)->title();
            QTimer::singleShot(0, this, [this, title] { report(title); });
        }
        return false;
    }

private:
    void report(const QString& title) const {
        if (haveLaunchTime_)
            std::fprintf(stderr, "first paint: %.1f ms (%s)\n",
                         (secondsSinceEpoch() - launched_) * 1000.0, qPrintable(title));
        else
            std::fprintf(stderr, "first paint: FIRST_PAINT_T0 not set\n");
    }

    double launched_ = 0;
    bool haveLaunchTime_ = false;
};

} // namespace

class FirstPaintProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "first_paint_probe.json")
public:
    QObject* create(const QString&, const QString&) override { return new FirstPaintProbe; }
};

#include "first_paint_probe.moc"
