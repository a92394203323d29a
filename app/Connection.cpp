// The port menu and the connect toggle.
#include "app/MainWindow.h"

#include "app/MotionPanel.h"

#include "link/FrameTable.h"
#include "link/HandControlVersion.h"
#include "link/ShareAddress.h"
#include "mount/Mount.h"
#include "platform/ComPorts.h"
#include "platform/ErrorBox.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSet>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <memory>

using namespace caelidor;

namespace {

// The number after the first "COM", or 1 when it is not a number.
int portTag(const QString& name) {
    const int at = name.indexOf(QLatin1String("COM"));
    bool ok = false;
    const int number = name.mid(at + 3).toInt(&ok);
    return ok ? number : 1;
}

} // namespace

void MainWindow::buildPortMenu() {
    QStringList list;
    listAvailablePorts(list);
    for (const QString& name : list) {
        QAction* item = portMenu_->addAction(name);
        item->setObjectName(name);
        item->setData(portTag(name));
        item->setCheckable(true);
        ports_->addAction(item);
    }
}

void MainWindow::choosePort(QAction* item) {
    item->setChecked(true);
    if (connectButton_->isChecked()) {
        stopBeforeClose();
        mount_->closePort();
        connectButton_->setChecked(false);
        connectAction_->setChecked(false);
    }
    portNumber_ = std::uint8_t(item->data().toInt());
    connectButton_->setToolTip(QStringLiteral("Connexion RS232 : ") + item->text());
    mount_->selectPort(portNumber_);
}

void MainWindow::connectClicked() {
    if (connectButton_->isChecked()) {
        mount_->connectPort();
        toldVersion_ = false;
        connectAction_->setChecked(true);
        showSharing(mount_->clients());
        mount_->payOwedStop();
    } else {
        stopBeforeClose();
        mount_->closePort();
        connectAction_->setChecked(false);
        showSharing(0);
    }
}

// Nothing can reach the mount once the port is closed: it stops first, or owes the stop
// to the next connection.
void MainWindow::stopBeforeClose() {
    motion_->forgetKeys();
    mount_->stopBeforeClose();
}

// The port hung up or failed while reading and has closed itself: show it as closed,
// so the poll stops writing and the next press connects again.
void MainWindow::lineLost() {
    connectButton_->setChecked(false);
    connectAction_->setChecked(false);
    motion_->forgetKeys();
    showSharing(0);
}

// Other programs reach the hand control through us where CAELIDOR_SHARE (or the settings'
// "Share" key) says. A bad address, or a share that cannot listen, is said once per start
// on standard error and in the error box, which waits until the window shows (a box opened
// while the window is being built would stand alone before it); the program runs on
// without a share.
void MainWindow::startSharing() {
    // An address refused later, when a connection opens the share (another program's pty
    // link appeared meanwhile), is told the same way, each reason once per start.
    auto told = std::make_shared<QSet<QString>>();
    connect(mount_, &Mount::shareError, this, [this, told](const QString& problem) {
        if (told->contains(problem)) return;
        told->insert(problem);
        QTimer::singleShot(0, this, [problem] { showError(problem); });
    });
    const bool fromEnvironment = qEnvironmentVariableIsSet("CAELIDOR_SHARE");
    const QString value = fromEnvironment ? qEnvironmentVariable("CAELIDOR_SHARE") : share_;
    const ShareAddresses parsed =
        parseShareAddresses(value, fromEnvironment ? u"CAELIDOR_SHARE" : u"Share");
    QString problem = parsed.error;
    if (problem.isEmpty() && !parsed.addresses.empty() &&
        !mount_->share(parsed.addresses, &problem))
        problem = QStringLiteral("share not started: ") + problem;
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "caelidor: %s\n", qPrintable(problem));
        QTimer::singleShot(0, this, [problem] { showError(problem); });
    }
    showSharing(0);
}

// The connect button's hint names the hand control's version once it is known, and says
// that the port is shared, and with how many programs.
void MainWindow::showSharing(int clients) {
    static const QString separator = QStringLiteral(" – ");
    QString hint = connectButton_->toolTip();
    hint.truncate(hint.indexOf(separator) < 0 ? hint.size() : hint.indexOf(separator));
    if (const auto version = mount_->version(); version && mount_->connected())
        hint += separator + QStringLiteral("raquette ") + versionText(*version);
    if (mount_->shared() && mount_->connected())
        hint += separator + QStringLiteral("partagée avec ") + QString::number(clients) +
                (clients > 1 ? QStringLiteral(" programmes") : QStringLiteral(" programme"));
    connectButton_->setToolTip(hint);
}

// Manual slews and tracking modes came with version 1.6: an older hand control reads
// their frames and ignores them, so they are not sent, and the user hears why once per
// connection.
void MainWindow::showVersion() {
    showSharing(mount_->clients());
    const auto version = mount_->version();
    if (!version || *version >= frameKind('P')->since || toldVersion_) return;
    toldVersion_ = true;
    showError(QStringLiteral("La raquette est en version %1 : les déplacements manuels et les "
                             "modes de suivi demandent la version %2 ou plus")
                  .arg(versionText(*version), versionText(frameKind('P')->since)));
}
