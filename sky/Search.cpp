/*
 * Matches typed text against object names and ranks the hits. The constructor folds each name once
 * into one long string and keys the start of each of its words; find folds the query the same way
 * and compares it at those keys. A query that folds to nothing goes to upNow, which picks objects
 * by altitude instead. Both take altitudes from a SkyNow, which must be made from the same
 * catalogue because the two are joined by index alone.
 */
#include "sky/Search.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace caelidor::sky {

SkyNow skyNow(const Catalogue& catalogue, const SkyAt& sky) {
    SkyNow now;
    // The empty result makes isUp answer true for every index. The dereference below counts on a
    // site being there.
    if (!sky.hasSite()) return now;
    now.observed.reserve(catalogue.size());
    for (const SkyObject& object : catalogue.objects())
        now.observed.push_back(*observedPlace(sky, object));
    return now;
}

namespace {

// Words are runs of letters and digits; the folded text keeps them and a space between.
QString foldWords(QStringView text) {
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    bool inWord = false;
    for (const QChar c : decomposed) {
        // Decomposition has split an accented letter into a letter and its mark. Skipping the mark
        // leaves inWord as it was, so an accent does not break a word in two.
        if (c.category() == QChar::Mark_NonSpacing) continue;
        if (c.isLetterOrNumber()) {
            // The space is written before a later word, not after a finished one, so none leads or
            // trails: "d'Orion" gives "d orion".
            if (!inWord && !out.isEmpty()) out.append(QLatin1Char(' '));
            const QChar folded = c.toCaseFolded();
            // Ligatures that no decomposition splits: "Œil" is typed "oeil".
            if (folded == QChar(0x0153)) out.append(QLatin1String("oe"));
            else if (folded == QChar(0x00E6)) out.append(QLatin1String("ae"));
            else out.append(folded);
            inWord = true;
        } else {
            inWord = false;
        }
    }
    return out;
}

float sortMagnitude(const SkyObject& object) {
    // Infinity sorts after every real magnitude, and two objects without one compare equal, so
    // their index decides.
    return object.hasMagnitude() ? object.magnitude : std::numeric_limits<float>::infinity();
}

// The brighter first; no magnitude last; then the catalogue's order, so the list is stable.
bool brighter(const Catalogue& catalogue, const SearchHit& a, const SearchHit& b) {
    const float magA = sortMagnitude(catalogue[a.object]);
    const float magB = sortMagnitude(catalogue[b.object]);
    if (magA != magB) return magA < magB;
    return a.object < b.object;
}

// The first limit hits in order, sorted: only those are ever shown.
template <class Order>
std::vector<SearchHit> best(std::vector<SearchHit> hits, std::size_t limit, Order order) {
    // Neither sort keeps ties in their earlier order, so the order passed in has to settle them
    // itself.
    if (hits.size() > limit) {
        std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(limit), hits.end(), order);
        hits.resize(limit);
    } else {
        std::sort(hits.begin(), hits.end(), order);
    }
    return hits;
}

} // namespace

QString CatalogueSearch::fold(QStringView text) {
    QString words = foldWords(text);
    words.remove(QLatin1Char(' '));
    return words;
}

// Keeps a pointer to the catalogue, which must outlive this object and stay unchanged. "M 42" is
// stored as "m42" with two keys: one at "m", length 3, nameStart true, and one at "42", length 2,
// nameStart false.
CatalogueSearch::CatalogueSearch(const Catalogue& catalogue) : catalogue_(&catalogue) {
    for (std::size_t index = 0; index < catalogue.size(); ++index) {
        for (const QString& name : catalogue[index].names) {
            const QString words = foldWords(name);
            const auto nameBegin = static_cast<std::uint32_t>(folded_.size());
            std::vector<std::uint32_t> starts;
            bool atStart = true;
            for (const QChar c : words) {
                if (c == QLatin1Char(' ')) {
                    atStart = true;
                    continue;
                }
                if (atStart) starts.push_back(static_cast<std::uint32_t>(folded_.size()));
                folded_.append(c);
                atStart = false;
            }
            const auto nameEnd = static_cast<std::uint32_t>(folded_.size());
            // The keys wait until the whole name is stored, because each length runs to the name's
            // end.
            for (const std::uint32_t start : starts)
                keys_.push_back({static_cast<std::uint32_t>(index), start, nameEnd - start,
                                 start == nameBegin});
        }
    }
}

std::vector<SearchHit> CatalogueSearch::find(QStringView query, const SkyNow& now,
                                             std::size_t limit) const {
    const QString folded = fold(query);
    if (folded.isEmpty()) return upNow(now, limit);
    const QStringView text(folded_);
    const auto queryLength = static_cast<std::uint32_t>(folded.size());

    std::vector<SearchHit> hits;
    std::size_t current = std::numeric_limits<std::size_t>::max();
    for (const Key& key : keys_) {
        // Names lie back to back, so without this test a long query could match across into the
        // next name or slice past the end of the string.
        if (key.length < queryLength) continue;
        if (text.sliced(key.begin, queryLength) != folded) continue;
        const MatchKind match =
            key.nameStart && key.length == queryLength ? MatchKind::WholeName : MatchKind::WordStart;
        // Keys come object by object, so a repeated object is always the last hit. A later name
        // may still raise it: "orion" first meets "nébuleuse d'Orion" as a word start, then
        // "Orion" as a whole name.
        if (key.object == current) {
            if (match == MatchKind::WholeName) hits.back().match = match;
            continue;
        }
        current = key.object;
        hits.push_back({key.object, match});
    }

    // A whole name first, then what is up, then the brighter.
    const auto order = [&](const SearchHit& a, const SearchHit& b) {
        if (a.match != b.match) return a.match == MatchKind::WholeName;
        const bool upA = now.isUp(a.object), upB = now.isUp(b.object);
        if (upA != upB) return upA;
        return brighter(*catalogue_, a, b);
    };
    return best(std::move(hits), limit, order);
}

std::vector<SearchHit> CatalogueSearch::upNow(const SkyNow& now, std::size_t limit) const {
    std::vector<SearchHit> hits;
    for (std::size_t index = 0; index < catalogue_->size(); ++index)
        if (now.isUp(index)) hits.push_back({index, MatchKind::UpNow});
    return best(std::move(hits), limit, [&](const SearchHit& a, const SearchHit& b) {
        return brighter(*catalogue_, a, b);
    });
}

} // namespace caelidor::sky
