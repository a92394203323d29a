// The catalogue built into the program: the Messier, NGC and IC objects of OpenNGC, the
// named stars, the eight planets, the Moon and the Sun. Made by scripts/sky-catalogue.py
// into data/sky-catalogue.tsv; read at first use, never at start.
#pragma once

#include "sky/Places.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace caelidor::sky {

enum class ObjectKind : std::uint8_t {
    Star,
    DoubleStar,
    Galaxy,
    GalaxyGroup, // pairs, triples and groups of galaxies
    GlobularCluster,
    OpenCluster,
    ClusterWithNebula,
    Nebula, // emission, reflection, dark and HII regions
    PlanetaryNebula,
    SupernovaRemnant,
    Asterism, // star clouds and asterisms
    Other,    // novae, unknown and non-existent entries of OpenNGC
    Planet,
    Moon,
    Sun,
};

// The kind as the finder shows it, in French ("Galaxie", "Amas globulaire", "Planète"...).
QString kindText(ObjectKind kind);

struct SkyObject {
    // Every name it is found by; the first is the one shown (French where we have one,
    // then the English common name, then "M 42" / "NGC 1976" / the star's name).
    QStringList names;
    ObjectKind kind = ObjectKind::Other;
    // Visual magnitude (V, else B for OpenNGC's galaxies); NaN when unknown.
    float magnitude = NAN;
    std::variant<CatalogPlace, Body> where;

    const QString& name() const { return names.front(); }
    bool hasMagnitude() const { return !std::isnan(magnitude); }
};

class Catalogue {
public:
    // The built-in catalogue, parsed on the first call (thread-safe): about 8 ms.
    static const Catalogue& builtIn();
    // The data file's text (see data/README or the script for its columns). nullopt with
    // the line and the reason in *error when a line is malformed.
    static std::optional<Catalogue> parse(QByteArrayView data, QString* error = nullptr);

    const std::vector<SkyObject>& objects() const { return objects_; }
    std::size_t size() const { return objects_.size(); }
    const SkyObject& operator[](std::size_t index) const { return objects_[index]; }

private:
    std::vector<SkyObject> objects_;
};

// One object's places at one instant.
inline ApparentPlace apparentPlace(const SkyAt& sky, const SkyObject& object) {
    return std::visit([&](const auto& where) { return sky.apparent(where); }, object.where);
}
inline std::optional<ObservedPlace> observedPlace(const SkyAt& sky, const SkyObject& object) {
    return std::visit([&](const auto& where) { return sky.observed(where); }, object.where);
}

} // namespace caelidor::sky
