// Arbitrary INI text through the reader and the writer: a written key reads back, writing
// it again changes nothing, other keys and sections read as before, the bytes around the
// edit stay as they were, and every 32-bit integer survives the trip through its text.
#include "app/IniFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QRegularExpression>
#include <QStringDecoder>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using caelidor::IniText;

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// A name as the program could pass it: no line end, no '=', ']' or ';', no blanks around it.
QString name(FuzzedDataProvider& input) {
    static const char* const known[] = {"caelidor", "CAELIDOR", "Top", "com", "OffSetAzm", "x"};
    if (input.ConsumeBool()) return QLatin1String(known[input.ConsumeIntegralInRange(0, 5)]);
    QString text = QString::fromStdString(input.ConsumeRandomLengthString(12))
                       .remove(QRegularExpression(QStringLiteral("[\\r\\n=\\];\\[\\x00]")))
                       .trimmed();
    return text.isEmpty() ? QStringLiteral("k") : text;
}

// A value: no line end, no blanks around it.
QString valueText(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) return QString::number(input.ConsumeIntegral<std::int32_t>());
    return QString::fromStdString(input.ConsumeRandomLengthString(12))
        .remove(QRegularExpression(QStringLiteral("[\\r\\n\\x00]")))
        .trimmed();
}

// The conversion rule, built on std::from_chars.
std::optional<std::int32_t> modelInteger(std::string text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text = "$" + text.substr(2);
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return std::nullopt;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    if (*first == '$') {
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(first + 1, last, value, 16);
        if (error != std::errc() || end != last || first[1] == '-' || first[1] == '+')
            return std::nullopt;
        return std::int32_t(value);
    }
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-') return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

// Whether the inserted bytes are the new value, or hold it. The edit is found by its
// common head and tail, but where the new text begins with the bytes it follows, the same
// edit also reads shifted to the left ("me" to "me   }o" before " \r\n" reads as "  }o "
// inserted after "me "): each reading is tried.
bool insertedIsTheValue(const QByteArray& before, qsizetype head, QByteArray removed,
                        QByteArray inserted, const QByteArray& value) {
    for (;;) {
        if (value.contains(inserted) || inserted.contains(value)) return true;
        if (head == 0 || inserted.isEmpty()) return false;
        const char ahead = before[head - 1];
        if (inserted.back() != ahead || (!removed.isEmpty() && removed.back() != ahead))
            return false;
        inserted = ahead + inserted.chopped(1);
        if (!removed.isEmpty()) removed = ahead + removed.chopped(1);
        --head;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::int32_t number = input.ConsumeIntegral<std::int32_t>();
    const QString section = name(input);
    const QString key = name(input);
    const QString otherSection = name(input);
    const QString otherKey = name(input);
    const QString value = valueText(input);
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    require(caelidor::iniInteger(QString::number(number)) == number,
            "an integer's own text does not read back");
    for (const std::string& text : {bytes, value.toStdString()})
        require(caelidor::iniInteger(QString::fromLatin1(text.data(), qsizetype(text.size()))) ==
                    modelInteger(text),
                "a text converts otherwise than the model says");

    const IniText before(QByteArray(bytes.data(), qsizetype(bytes.size())));
    IniText after = before;
    after.setValue(section, key, value);
    require(after.value(section, key) == value, "the written value does not read back");

    const bool sameSection = section.compare(otherSection, Qt::CaseInsensitive) == 0;
    const bool sameKey = key.compare(otherKey, Qt::CaseInsensitive) == 0;
    if (!sameKey)
        require(after.value(section, otherKey) == before.value(section, otherKey),
                "another key of the section changed");
    if (!sameSection)
        require(after.value(otherSection, key) == before.value(otherSection, key),
                "the same key in another section changed");

    // One edit: a common head, a common tail, and between them at most the old value
    // replaced by text that holds the new one.
    const QByteArray& a = before.bytes();
    const QByteArray& b = after.bytes();
    qsizetype head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    qsizetype tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    const QByteArray removed = a.mid(head, a.size() - head - tail);
    const QByteArray inserted = b.mid(head, b.size() - head - tail);
    const QByteArray oldValue = before.value(section, key).value_or(QString()).toUtf8();
    // Read back through UTF-8, an ill-formed old value is no longer its bytes.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decodedBefore = utf8.decode(a);
    if (!utf8.hasError()) {
        require(removed.size() <= oldValue.size(), "bytes other than the old value went away");
        require(removed.isEmpty() || oldValue.contains(removed), "the edit removed foreign bytes");
    }
    require(insertedIsTheValue(a, head, removed, inserted, value.toUtf8()),
            "the edit added more than the key");

    IniText again = after;
    again.setValue(section, key, value);
    require(again.bytes() == after.bytes(), "writing the same value twice changed the text");
    return 0;
}
