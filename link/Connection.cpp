// The port menu and the connect toggle.
#include "app/Unit1.h"

#include "platform/ComPort.h"
#include "platform/ComPorts.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QToolButton>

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
        ComPort1->Close();
        Activer->setChecked(false);
        Activer1->setChecked(false);
    }
    FComNumber = std::uint8_t(Sender->data().toInt());
    Activer->setToolTip(QStringLiteral("Connexion RS232 : ") + Sender->text());
    ComPort1->SetPort(FComNumber);
}

void TForm1::ActiverClick() {
    if (Activer->isChecked()) {
        ComPort1->Open();
        FPollStalled = false;
        Activer1->setChecked(true);
        PayOwedStop();
    } else {
        StopBeforeClose();
        ComPort1->Close();
        Activer1->setChecked(false);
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
    LetGoOfHolds();
}
