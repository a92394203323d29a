/*
 * Turns the text of two-line element sets into entries and back, and merges newly read entries
 * into a list. Reading goes on past a bad set, so one text can give both the sets that parsed and
 * refusals for the rest. Entries keep their trimmed source lines beside the parsed set, and
 * writing uses those lines alone, so nothing is formatted again from numbers.
 */
#include "app/SatelliteFile.h"

#include <algorithm>

namespace caelidor {

namespace {

// The reading's reasons, as the window says them.
QString reasonText(const std::string& reason) {
    // Both known reasons are matched by their exact English text; another wording falls through to
    // the general message, which quotes it.
    if (reason == "checksum fails") return QStringLiteral("la somme de contrôle est fausse");
    if (reason == "catalogue number differs from the first line's")
        return QStringLiteral("les deux lignes n'ont pas le même numéro de catalogue");
    return QStringLiteral("ligne mal formée (%1)").arg(QString::fromStdString(reason));
}

bool looksLike(const QString& line, QChar number) {
    return line.size() >= 2 && line[0] == number && line[1] == QLatin1Char(' ');
}

} // namespace

QString SatelliteEntry::name() const {
    if (!set.name.empty()) return QString::fromStdString(set.name);
    return QStringLiteral("%1").arg(set.catalogueNumber, 5, 10, QLatin1Char('0'));
}

SatelliteText readSatelliteText(const QString& text) {
    SatelliteText out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString name;
    int nameAt = 0;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
        if (!looksLike(line, QLatin1Char('1'))) {
            if (!name.isEmpty())
                out.refusals << QStringLiteral("ligne %1 : nom sans jeu d'éléments").arg(nameAt);
            // Held until a first line follows. A second name in a row refuses the one before it,
            // at the line number kept in nameAt.
            name = trimmed;
            nameAt = i + 1;
            continue;
        }
        const int first = i + 1;
        QString second = i + 1 < lines.size() ? lines[i + 1] : QString();
        if (second.endsWith(QLatin1Char('\r'))) second.chop(1);
        // The index stays on the first line here, so the line after it is read again as a name or
        // a first line and the set it opens is not lost.
        if (!looksLike(second, QLatin1Char('2'))) {
            out.refusals << QStringLiteral("ligne %1 : la ligne 2 du jeu manque").arg(first + 1);
            name.clear();
            continue;
        }
        ++i;
        orbit::ElementSetError error;
        const std::string n = name.toStdString(), l1 = line.toStdString(),
                          l2 = second.toStdString();
        if (auto set = orbit::parseElementSet(n, l1, l2, &error, first)) {
            out.entries.push_back({std::move(*set), name, line.trimmed(), second.trimmed()});
        } else {
            out.refusals
                << QStringLiteral("ligne %1 : %2").arg(error.line).arg(reasonText(error.reason));
        }
        name.clear();
    }
    if (!name.isEmpty())
        out.refusals << QStringLiteral("ligne %1 : nom sans jeu d'éléments").arg(nameAt);
    return out;
}

int mergeSatellites(std::vector<SatelliteEntry>& into, const std::vector<SatelliteEntry>& added) {
    int taken = 0;
    for (const SatelliteEntry& entry : added) {
        auto same = std::find_if(into.begin(), into.end(), [&](const SatelliteEntry& e) {
            return e.set.catalogueNumber == entry.set.catalogueNumber;
        });
        if (same == into.end()) {
            into.push_back(entry);
            ++taken;
            continue;
        }
        const double had = same->set.epochJdWhole + same->set.epochJdFraction;
        const double comes = entry.set.epochJdWhole + entry.set.epochJdFraction;
        // An equal epoch replaces too and is counted, so merging the same set again still returns
        // 1.
        if (comes >= had) {
            *same = entry;
            ++taken;
        }
    }
    return taken;
}

QByteArray satelliteFileText(const std::vector<SatelliteEntry>& entries) {
    QByteArray out;
    for (const SatelliteEntry& e : entries) {
        if (!e.nameLine.isEmpty()) out += e.nameLine.toUtf8() + '\n';
        out += e.line1.toUtf8() + '\n' + e.line2.toUtf8() + '\n';
    }
    return out;
}

double elementAgeDays(const orbit::ElementSet& set, double julianDate) {
    // Taking the whole part off first leaves small numbers and keeps their digits: 2460003.75 less
    // 2460000.5 is 3.25, less a fraction of 0.25 is 3 days. An epoch still ahead gives a negative
    // age.
    return (julianDate - set.epochJdWhole) - set.epochJdFraction;
}

} // namespace caelidor
