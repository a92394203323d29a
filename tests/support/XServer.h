// A private X server (Xvfb) for what only an X server shows: window titles as the window
// manager reads them, a close asked for by the window manager. A Qt program picks its
// platform once, at start, so a test function runs again in a child process on the
// server: onXServer() tells the two runs apart.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

class XServer {
public:
    XServer() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return;
        // -displayfd: the server writes its display number once it accepts clients.
        server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                             QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp"), QStringLiteral("-noreset")});
        const QDeadlineTimer deadline(10000);
        while (!server_.canReadLine() && server_.state() != QProcess::NotRunning &&
               !deadline.hasExpired())
            server_.waitForReadyRead(int(deadline.remainingTime()));
        if (server_.canReadLine())
            display_ = ':' + QString::fromLatin1(server_.readLine().trimmed());
    }
    ~XServer() {
        server_.terminate();
        server_.waitForFinished(5000);
    }

    // Empty when Xvfb is missing or did not start.
    const QString& display() const { return display_; }

    static bool onXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

    // Runs one test function of this executable on the server, its output passed on.
    // The exit code, or -1 when it did not finish within the time.
    int run(const char* testFunction, int timeoutMs = 60000) const {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display_);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(testFunction)});
        if (!child.waitForFinished(timeoutMs)) {
            child.kill();
            child.waitForFinished();
            return -1;
        }
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }

private:
    QProcess server_;
    QString display_;
};
