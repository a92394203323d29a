// caelidor-sim.exe as a child process on Windows, where it serves on TCP only. Qt's
// process class does the pipes; a stop asked of it is the console's Ctrl+Break, which the
// simulator takes as its SIGTERM.
#include "tests/support/SimulatorProcess.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <memory>

struct SimulatorProcess::Child {
    QProcess process;
};

std::string SimulatorProcess::executable() {
    const char* exe = std::getenv("CAELIDOR_SIM");
    if (!exe || !*exe || !QFileInfo(QString::fromLocal8Bit(exe)).isFile()) return {};
    return exe;
}

SimulatorProcess::SimulatorProcess(std::vector<std::string> args) {
    const std::string exe = executable();
    if (exe.empty()) return;
    child_ = std::make_unique<Child>();
    QProcess* process = &child_->process;
    QStringList arguments;
    for (const std::string& a : args)
        arguments << QString::fromStdString(a);
    // A group of its own, so that Ctrl+Break reaches it alone.
    process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* a) {
        a->flags |= CREATE_NEW_PROCESS_GROUP;
    });
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QString::fromLocal8Bit(exe.c_str()), arguments);
    if (process->waitForStarted(5000)) pid_ = pid_t(process->processId());
}

SimulatorProcess::~SimulatorProcess() {
    stop();
}

std::string SimulatorProcess::firstLine(std::chrono::milliseconds timeout) {
    QProcess* process = child_ ? &child_->process : nullptr;
    if (!process) return {};
    QDeadlineTimer deadline(timeout.count());
    while (!process->canReadLine() && process->state() == QProcess::Running &&
           !deadline.hasExpired())
        process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    if (!process->canReadLine()) return {};
    return process->readLine().trimmed().toStdString();
}

bool SimulatorProcess::signal(int sig) {
    QProcess* process = child_ ? &child_->process : nullptr;
    if (!process || status_ || process->state() != QProcess::Running) return false;
    if (sig == SIGKILL) {
        process->kill();
        status_ = 128 + sig;
        return true;
    }
    // Through the console the child shares with us; Wine run from ctest gives none.
    return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, DWORD(process->processId())) != 0;
}

std::optional<int> SimulatorProcess::waitExit(std::chrono::milliseconds timeout) {
    QProcess* process = child_ ? &child_->process : nullptr;
    if (!process) return std::nullopt;
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(int(timeout.count())))
        return std::nullopt;
    if (!status_) status_ = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : 128;
    return status_;
}

void SimulatorProcess::stop() {
    QProcess* process = child_ ? &child_->process : nullptr;
    if (!process || process->state() == QProcess::NotRunning) return;
    // Without a console to ask it through, it is ended at once.
    if (signal(SIGTERM) && waitExit(std::chrono::seconds(3))) return;
    process->kill();
    process->waitForFinished(3000);
}
