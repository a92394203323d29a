// The "Aide" menu: the about box on the running executable.
#include "app/Unit1.h"

#include "about/APropos.h"
#include "platform/Application.h"

void TForm1::APropos2Click() {
    APropos1->SetFilename(caelidor::ExeName());
    APropos1->OpenDlg();
}
