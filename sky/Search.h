// Finding objects by name as one types, and what is up now.
#pragma once

#include "sky/Catalogue.h"

#include <QStringView>
#include <cstddef>
#include <span>
#include <vector>

namespace caelidor::sky {

// Observed places of every object of a catalogue at one instant (index for index); all
// the finder's orderings read altitudes from here, so typing recomputes nothing.
// Empty without a site.
struct SkyNow {
    std::vector<ObservedPlace> observed;
    bool hasSite() const { return !observed.empty(); }
    // Refracted altitude above 0 deg. Without a site everything counts as up.
    bool isUp(std::size_t index) const {
        return observed.empty() || observed[index].altitudeDegrees > 0;
    }
};
SkyNow skyNow(const Catalogue& catalogue, const SkyAt& sky);

enum class MatchKind { WholeName, WordStart, UpNow };

struct SearchHit {
    std::size_t object; // index into the catalogue
    MatchKind match;
};

// Names folded for matching: case folded, accents taken off, every run of spaces and
// punctuation a word break and then dropped, so "m42", "M 42", "m 42" read alike.
class CatalogueSearch {
public:
    explicit CatalogueSearch(const Catalogue& catalogue);

    // Objects one of whose names has the query (folded) at the start of one of its words,
    // and runs on from there ("nébuleuse d'Orion", "orion", "ngc1976"). Order: whole-name
    // matches first, then word-start matches; within each, up before down, then brighter
    // first, no magnitude last; then catalogue order. At most `limit` hits. An empty query
    // (after folding) gives upNow's list.
    std::vector<SearchHit> find(QStringView query, const SkyNow& now, std::size_t limit) const;
    // What is up, brightest first, no magnitude last.
    std::vector<SearchHit> upNow(const SkyNow& now, std::size_t limit) const;

    // The folding used for names and queries (exposed for tests).
    static QString fold(QStringView text);

private:
    const Catalogue* catalogue_;
    struct Key {
        std::uint32_t object; // index into the catalogue
        std::uint32_t begin;  // into folded_: a word start of one folded name
        std::uint32_t length; // to the end of that name
        bool nameStart;       // the word is the name's first
    };
    QString folded_;        // every folded name, back to back
    std::vector<Key> keys_; // one per word start of every name, object by object
};

} // namespace caelidor::sky
