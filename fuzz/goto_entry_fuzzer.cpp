// Whatever is typed in the entry fields, as the GOTO button reads them, becomes a frame of
// the one shape the hand control reads; numbers typed as numbers give the exact count.
#include "coords/Angles.h"
#include "link/Frames.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace caelidor;

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// An empty number marks text with no known value; such a field can only be used to check the shape
// of the frame.
struct Field {
    QString text;
    std::optional<std::int32_t> number; // set when the text was written as this number
};

// Either any text at all, or a number written the ways a user might (blanks, a plus).
Field typedField(FuzzedDataProvider& input) {
    if (input.ConsumeBool())
        return {QString::fromUtf8(input.ConsumeRandomLengthString(24)), std::nullopt};
    const auto value = input.ConsumeIntegral<std::int32_t>();
    std::string text = std::to_string(value);
    // Only a value that is not negative may get a plus, since "+-5" would not be a number. The
    // blanks are added last and so go outside the sign.
    if (value >= 0 && input.ConsumeBool()) text = "+" + text;
    if (input.ConsumeBool()) text = " " + text + " ";
    return {QString::fromStdString(text), value};
}

// Computed in 128 bits, independently of the conversion under test.
std::uint16_t exactCount(std::int32_t whole, std::int32_t minutes, std::int32_t seconds,
                         bool negative, std::uint16_t scale) {
    // The same complement by fields as a negative entry needs: -0 0 1 becomes 359 59 58. Wide
    // arithmetic keeps the sum and product exact for any int32 fields, and only the final cast
    // drops bits.
    __int128 w = whole, m = minutes, s = seconds;
    if (negative) {
        w = 359 - w;
        m = 59 - m;
        s = 59 - s;
    }
    return std::uint16_t((3600 * w + 60 * m + s) * 65535 / (__int128{3600} * scale));
}

bool isUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// toUInt gives 0 for text that is not hex, so the digits must be checked before this result means
// anything.
std::uint16_t wordAt(const QByteArray& frame, int at) {
    return std::uint16_t(frame.mid(at, 4).toUInt(nullptr, 16));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool equatorial = input.ConsumeBool();
    const auto offset1 = input.ConsumeIntegral<std::uint16_t>();
    const auto offset2 = input.ConsumeIntegral<std::uint16_t>();
    // Only a sign field that is exactly "-" makes axis 2 negative. The random text can also be
    // "-", so the flag is taken from the string and not from the draw that chose it.
    const QString sign = input.ConsumeBool()
                             ? QStringLiteral("-")
                             : QString::fromUtf8(input.ConsumeRandomLengthString(4));
    Field fields[6];
    for (Field& f : fields)
        f = typedField(input);

    // Only axis 1 changes scale with the mode. Axis 2 is in degrees in both, and is the only one
    // that takes a sign.
    const std::uint16_t scale1 = equatorial ? HourScale : DegreeScale;
    const bool negative = sign == QLatin1String("-");
    const auto typed = [](const Field& f) { return typedFieldValue(f.text); };
    const std::uint16_t axis1 = std::uint16_t(
        TypedToAngle(typed(fields[0]), typed(fields[1]), typed(fields[2]), false, scale1));
    const std::uint16_t axis2 = std::uint16_t(
        TypedToAngle(typed(fields[3]), typed(fields[4]), typed(fields[5]), negative, DegreeScale));
    // Offsets are subtracted modulo 65536, so a count of 10 with an offset of 20 is sent as 65526,
    // or FFF6.
    const QByteArray frame =
        gotoFrame(equatorial ? GotoKind::Equatorial : GotoKind::Horizontal,
                  std::uint16_t(axis1 - offset1), std::uint16_t(axis2 - offset2));

    require(frame.size() == 10, "a GOTO frame is not ten bytes");
    require(frame[0] == (equatorial ? 'R' : 'B'), "wrong GOTO letter");
    require(frame[5] == ',', "no comma between the axes");
    // Positions 0 and 5 hold the letter and the comma; the other eight are the two four-digit
    // words.
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9})
        require(isUpperHex(frame[i]), "a GOTO digit is not upper-case hex");

    // The shape checks above hold for any text. The counts are compared only when all six fields
    // were written as numbers, so one field of free text ends the run here for both axes.
    for (const Field& f : fields)
        if (!f.number) return 0;
    const std::uint16_t want1 =
        exactCount(*fields[0].number, *fields[1].number, *fields[2].number, false, scale1);
    const std::uint16_t want2 =
        exactCount(*fields[3].number, *fields[4].number, *fields[5].number, negative, DegreeScale);
    // The expected count is reduced to 16 bits before the offset is taken off, and the difference
    // is reduced again, matching the wrapped word in the frame.
    require(wordAt(frame, 1) == std::uint16_t(want1 - offset1), "axis 1 is not the typed count");
    require(wordAt(frame, 6) == std::uint16_t(want2 - offset2), "axis 2 is not the typed count");
    return 0;
}
