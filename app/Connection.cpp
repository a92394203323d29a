// The port menu and the connect toggle.
#include "app/Unit1.h"

#include "link/FrameTable.h"
#include "link/HandControlVersion.h"
#include "link/ShareAddress.h"
#include "mount/Mount.h"
#include "platform/ComPorts.h"
#include "platform/ErrorBox.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QToolButton>

#include <cstdio>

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

void TForm1::BuildPortMenu() {
    QStringList list;
    EnumComPorts(list);
    for (const QString& name : list) {
        QAction* item = PortRS2321->addAction(name);
        item->setObjectName(name);
        item->setData(portTag(name));
        item->setCheckable(true);
        PortGroup->addAction(item);
    }
}

void TForm1::ComClick(QAction* Sender) {
    Sender->setChecked(true);
    if (Activer->isChecked()) {
        StopBeforeClose();
        mount->closePort();
        Activer->setChecked(false);
        Activer1->setChecked(false);
    }
    FComNumber = std::uint8_t(Sender->data().toInt());
    Activer->setToolTip(QStringLiteral("Connexion RS232 : ") + Sender->text());
    mount->selectPort(FComNumber);
}

void TForm1::ActiverClick() {
    if (Activer->isChecked()) {
        mount->connectPort();
        FToldVersion = false;
        Activer1->setChecked(true);
        ShowSharing(mount->clients());
        mount->payOwedStop();
    } else {
        StopBeforeClose();
        mount->closePort();
        Activer1->setChecked(false);
        ShowSharing(0);
    }
}

void TForm1::Activer1Click() {
    Activer->setChecked(!Activer->isChecked());
    ActiverClick();
}

// The port hung up or failed while reading and has closed itself: show it as closed,
// so the poll stops writing and the next press connects again.
void TForm1::LineLost() {
    Activer->setChecked(false);
    Activer1->setChecked(false);
    KeyHeld.reset();
    ShowSharing(0);
}

// Other programs reach the hand control through us where CAELIDOR_SHARE (or the settings'
// "Share" key) says. A bad address is said once on standard error; the program runs on
// without a share.
void TForm1::StartSharing() {
    const bool fromEnvironment = qEnvironmentVariableIsSet("CAELIDOR_SHARE");
    const QString value = fromEnvironment ? qEnvironmentVariable("CAELIDOR_SHARE") : FShare;
    const ShareAddresses parsed =
        parseShareAddresses(value, fromEnvironment ? u"CAELIDOR_SHARE" : u"Share");
    QString problem = parsed.error;
    if (problem.isEmpty() && !parsed.addresses.empty() && !mount->share(parsed.addresses, &problem))
        problem = QStringLiteral("share not started: ") + problem;
    if (!problem.isEmpty()) std::fprintf(stderr, "caelidor: %s\n", qPrintable(problem));
    ShowSharing(0);
}

// The connect button's hint names the hand control's version once it is known, and says
// that the port is shared, and with how many programs.
void TForm1::ShowSharing(int clients) {
    static const QString separator = QStringLiteral(" – ");
    QString hint = Activer->toolTip();
    hint.truncate(hint.indexOf(separator) < 0 ? hint.size() : hint.indexOf(separator));
    if (const auto version = mount->version(); version && mount->connected())
        hint += separator + QStringLiteral("raquette ") + versionText(*version);
    if (mount->shared() && mount->connected())
        hint += separator + QStringLiteral("partagée avec ") + QString::number(clients) +
                (clients > 1 ? QStringLiteral(" programmes") : QStringLiteral(" programme"));
    Activer->setToolTip(hint);
}

// Manual slews and tracking modes came with version 1.6: an older hand control reads
// their frames and ignores them, so they are not sent, and the user hears why once per
// connection.
void TForm1::ShowVersion() {
    ShowSharing(mount->clients());
    const auto version = mount->version();
    if (!version || *version >= frameKind('P')->since || FToldVersion) return;
    FToldVersion = true;
    showError(QStringLiteral("La raquette est en version %1 : les déplacements manuels et les "
                             "modes de suivi demandent la version %2 ou plus")
                  .arg(versionText(*version), versionText(frameKind('P')->since)));
}

