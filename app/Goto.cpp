// GOTO to the typed position, and the per-mode offsets it subtracts.
#include "app/Unit1.h"

#include "coords/Angles.h"
#include "mount/Mount.h"

#include <QLineEdit>
#include <QToolButton>

using namespace caelidor;

namespace {

// Text that is not an integer counts as 0; nothing is range-checked.
std::int32_t fieldValue(const QLineEdit* field) {
    return typedFieldValue(field->text());
}

// A null sign means the axis has none. Only the exact text "-" makes the value negative; an empty
// sign field counts as plus. The result is cut to 16 bits, so it wraps modulo 65536.
std::uint16_t typedCount(const QLineEdit* sign, const QLineEdit* whole, const QLineEdit* minutes,
                         const QLineEdit* seconds, std::uint16_t scale) {
    const bool negative = sign && sign->text() == QLatin1String("-");
    return std::uint16_t(
        TypedToAngle(fieldValue(whole), fieldValue(minutes), fieldValue(seconds), negative, scale));
}

} // namespace

std::uint16_t TForm1::typedAxis1() const {
    return horizontalMode() ? typedCount(nullptr, Edit6, Edit7, Edit8, DegreeScale)
                            : typedCount(nullptr, Edit1, Edit2, Edit3, HourScale);
}

std::uint16_t TForm1::typedAxis2() const {
    return horizontalMode() ? typedCount(Edit5, Edit9, Edit10, Edit11, DegreeScale)
                            : typedCount(Edit4, Edit12, Edit13, Edit15, DegreeScale);
}

// The subtraction is done in int and cast back, so it wraps: a typed 100 with an offset of 300
// gives 65336, that is 200 counts below 0.
void TForm1::Button1Click() {
    if (SBAzmAlt->isChecked())
        mount->goTo(GotoKind::Horizontal, std::uint16_t(typedAxis1() - FOffSetAzm),
                    std::uint16_t(typedAxis2() - FOffSetAlt));
    if (SBADDec->isChecked())
        mount->goTo(GotoKind::Equatorial, std::uint16_t(typedAxis1() - FOffSetAD),
                    std::uint16_t(typedAxis2() - FOffSetDec));
}

// Clears the pair of the checked mode alone; the other mode keeps its offsets.
void TForm1::Mise01Click() {
    if (SBAzmAlt->isChecked()) FOffSetAzm = FOffSetAlt = 0;
    if (SBADDec->isChecked()) FOffSetAD = FOffSetDec = 0;
}

// Replaces the offsets with the typed position, so a GOTO right afterwards with the same fields
// sends 0, 0.
void TForm1::Mmoriser1Click() {
    if (SBAzmAlt->isChecked()) {
        FOffSetAzm = typedAxis1();
        FOffSetAlt = typedAxis2();
    }
    if (SBADDec->isChecked()) {
        FOffSetAD = typedAxis1();
        FOffSetDec = typedAxis2();
    }
}

// Adds to the offsets instead of replacing them, and wraps at 16 bits: 65000 + 1000 becomes 464.
void TForm1::Corriger1Click() {
    if (SBAzmAlt->isChecked()) {
        FOffSetAzm = std::uint16_t(FOffSetAzm + typedAxis1());
        FOffSetAlt = std::uint16_t(FOffSetAlt + typedAxis2());
    }
    if (SBADDec->isChecked()) {
        FOffSetAD = std::uint16_t(FOffSetAD + typedAxis1());
        FOffSetDec = std::uint16_t(FOffSetDec + typedAxis2());
    }
}
