#!/usr/bin/python3
"""Writes data/sky-catalogue.tsv, the catalogue built into Caelidor, from Debian's
kstars-data: OpenNGC (the NGC and IC objects, with the Messier aliases and English common
names) and KStars's named stars (Hipparcos places at epoch 1991.25, with proper motion);
adds the Sun, the Moon, the planets and the French names written here.

Run with Debian's Python: /usr/bin/python3 scripts/sky-catalogue.py [kstars-dir] [out]

Columns, tab-separated, one object a line ('#' lines are comments):
  kind  ra  dec  pmra*  pmdec  parallax  rv  magnitude  names
kind: star double galaxy galaxies globular open cluster+nebula nebula planetary snr
      asterism other, or sun moon mercury venus mars jupiter saturn uranus neptune (no place)
ra, dec: ICRS degrees at epoch J2000.0; pmra* (times cos dec) and pmdec in mas a year;
parallax in mas; rv in km/s; empty for 0 (unknown). magnitude: V (OpenNGC: V, else B),
empty when unknown. names: '|'-separated, the first the one shown.
"""

import os
import re
import sqlite3
import struct
import sys

KSTARS = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/kstars"
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "data", "sky-catalogue.tsv")

# KStars's named stars hold Hipparcos places at its epoch; we store J2000.0 places.
HIPPARCOS_EPOCH = 1991.25
YEARS_TO_J2000 = 2000.0 - HIPPARCOS_EPOCH

# OpenNGC's kinds as KStars numbers them (SkyObject::TYPE).
KSTARS_KINDS = {0: "star", 3: "open", 4: "globular", 5: "nebula", 6: "planetary", 7: "snr",
                8: "galaxy", 13: "asterism", 14: "galaxies", 17: "double", 255: "other"}

# Cross-identifications not worth their room: thousands of galaxy numbers nobody types.
DROPPED_ALIASES = re.compile(r"^(PGC|UGC) ")

BODIES = [
    ("sun", -26.74, ["Soleil", "Sun"]),
    ("moon", -12.7, ["Lune", "Moon"]),
    ("mercury", -0.4, ["Mercure", "Mercury"]),
    ("venus", -4.4, ["Vénus", "Venus"]),
    ("mars", 0.7, ["Mars"]),
    ("jupiter", -2.5, ["Jupiter"]),
    ("saturn", 0.5, ["Saturne", "Saturn"]),
    ("uranus", 5.7, ["Uranus"]),
    ("neptune", 7.8, ["Neptune"]),
]
# Planets' magnitudes change with their distance: a typical opposition's value, so the
# ordering by brightness puts them where an observer expects.

# French names, ours: keyed by the name KStars gives a star, or an object's designation.
FRENCH = {
    # Stars
    "Sirius": "Sirius", "Rigel Kentaurus": "Alpha du Centaure", "Vega": "Véga",
    "Capella": "Capella", "Arcturus": "Arcturus", "Procyon": "Procyon",
    "Betelgeuse": "Bételgeuse", "Altair": "Altaïr", "Aldebaran": "Aldébaran",
    "Spica": "L'Épi", "Antares": "Antarès", "Regulus": "Régulus", "Denebola": "Dénébola",
    "Polaris": "Étoile polaire", "Fomalhaut": "Fomalhaut", "Achernar": "Achernar",
    "Deneb": "Deneb", "Pollux": "Pollux", "Castor": "Castor", "Rigel": "Rigel",
    "Bellatrix": "Bellatrix", "Albireo": "Albiréo", "Alcyone": "Alcyone",
    "Mira": "Mira", "Thuban": "Thuban", "Algol": "Algol", "Mizar": "Mizar",
    "Alcor": "Alcor", "Cor Caroli": "Cor Caroli", "Rasalhague": "Rasalhague",
    # Messier objects
    "M 1": "Nébuleuse du Crabe", "M 4": "Amas globulaire du Scorpion",
    "M 6": "Amas du Papillon", "M 7": "Amas de Ptolémée", "M 8": "Nébuleuse de la Lagune",
    "M 11": "Amas du Canard sauvage", "M 13": "Grand amas d'Hercule",
    "M 16": "Nébuleuse de l'Aigle", "M 17": "Nébuleuse Oméga",
    "M 20": "Nébuleuse Trifide", "M 22": "Grand amas du Sagittaire",
    "M 24": "Petit nuage du Sagittaire", "M 27": "Nébuleuse de l'Haltère",
    "M 31": "Galaxie d'Andromède", "M 33": "Galaxie du Triangle",
    "M 42": "Nébuleuse d'Orion", "M 43": "Nébuleuse de De Mairan",
    "M 44": "Amas de la Ruche", "M 45": "Pléiades", "M 51": "Galaxie du Tourbillon",
    "M 57": "Nébuleuse de la Lyre", "M 63": "Galaxie du Tournesol",
    "M 64": "Galaxie de l'Œil noir", "M 74": "Galaxie fantôme",
    "M 76": "Petite Haltère", "M 78": "Nébuleuse M 78", "M 81": "Galaxie de Bode",
    "M 82": "Galaxie du Cigare", "M 83": "Galaxie du Moulinet austral",
    "M 87": "Galaxie Virgo A", "M 97": "Nébuleuse du Hibou",
    "M 101": "Galaxie du Moulinet", "M 102": "Galaxie du Fuseau",
    "M 104": "Galaxie du Sombrero", "M 106": "Galaxie M 106",
    # NGC and IC objects
    "NGC 869": "Double amas de Persée (h)", "NGC 884": "Double amas de Persée (χ)",
    "NGC 7000": "Nébuleuse de l'Amérique du Nord", "NGC 7293": "Nébuleuse de l'Hélice",
    "NGC 6543": "Nébuleuse de l'Œil de chat", "NGC 2237": "Nébuleuse de la Rosette",
    "NGC 2244": "Amas de la Rosette", "NGC 6960": "Dentelles du Cygne (ouest)",
    "NGC 6992": "Dentelles du Cygne (est)", "NGC 253": "Galaxie du Sculpteur",
    "NGC 5139": "Oméga du Centaure", "NGC 104": "47 du Toucan",
    "NGC 2070": "Nébuleuse de la Tarentule", "NGC 3372": "Nébuleuse de la Carène",
    "NGC 7009": "Nébuleuse Saturne", "NGC 2392": "Nébuleuse de l'Esquimau",
    "NGC 1499": "Nébuleuse de Californie", "NGC 5128": "Centaurus A",
    "NGC 4565": "Galaxie de l'Aiguille", "NGC 7662": "Boule de neige bleue",
    "NGC 3242": "Fantôme de Jupiter", "IC 434": "Nébuleuse de la Tête de Cheval",
    "NGC 2024": "Nébuleuse de la Flamme", "NGC 6888": "Nébuleuse du Croissant",
    "NGC 457": "Amas de la Chouette", "NGC 2264": "Amas de l'Arbre de Noël",
    "IC 1396": "Nébuleuse de la Trompe d'éléphant", "NGC 7635": "Nébuleuse de la Bulle",
    "IC 5146": "Nébuleuse du Cocon", "NGC 6826": "Nébuleuse clignotante",
    "NGC 4038": "Galaxies des Antennes", "NGC 2359": "Casque de Thor",
    "NGC 6302": "Nébuleuse du Papillon", "NGC 891": "Galaxie NGC 891",
    "NGC 1977": "Nébuleuse de l'Homme qui court", "NGC 2632": "Amas de la Ruche",
}

# Names KStars spells otherwise than the IAU's list, kept as aliases.
STAR_ALIASES = {
    "Alnath": ["Elnath"], "Kocab": ["Kochab"], "Al Gieba": ["Algieba"],
    "Rigel Kentaurus": ["Alpha Centauri", "Rigil Kentaurus"], "Alkaid": ["Benetnasch"],
    "Al Na'ir": ["Alnair"], "Gienah Corvi": ["Gienah"], "Zuben El Genubi": ["Zubenelgenubi"],
    "Zuben el Chamali": ["Zubeneschamali"], "Men": ["Alpha Lupi"],
}


def number(value, decimals):
    """Always written: places and magnitudes (0 is a value)."""
    text = f"{value:.{decimals}f}"
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


def optional(value, decimals):
    """Empty for 0: proper motions, parallaxes and velocities that are unknown."""
    if value is None or value == 0:
        return ""
    text = number(value, decimals)
    return "" if text == "0" else text


def names_field(names):
    seen, out = set(), []
    for name in names:
        name = name.strip()
        if name and name not in seen and "|" not in name and "\t" not in name:
            seen.add(name)
            out.append(name)
    return "|".join(out)


def read_records(path, header_fields):
    """KStars's binary star files: a 124-byte text, 'SK', a version byte, the fields, the
    trixel index, then fixed-size records."""
    data = open(path, "rb").read()
    if data[124:126] != b"SK":
        raise SystemExit(f"{path}: not a little-endian KStars star file")
    pos = 127
    (field_count,) = struct.unpack_from("<H", data, pos)
    pos += 2
    fields = []
    for _ in range(field_count):
        name = data[pos:pos + 10].split(b"\0")[0].decode()
        fields.append((name, data[pos + 10], struct.unpack_from("<i", data, pos + 12)[0]))
        pos += 16
    if [f[0] for f in fields][:len(header_fields)] != header_fields:
        raise SystemExit(f"{path}: unexpected fields {fields}")
    (trixels,) = struct.unpack_from("<I", data, pos)
    pos += 4
    index = [struct.unpack_from("<III", data, pos + 12 * i) for i in range(trixels)]
    size = sum(f[1] for f in fields)
    records = []
    for _, offset, count in index:
        for i in range(count):
            records.append(data[offset + size * i: offset + size * (i + 1)])
    return fields, records


def named_stars():
    fields, stars = read_records(os.path.join(KSTARS, "namedstars.dat"),
                                 ["RA", "Dec", "dRA", "dDec", "parallax", "HD", "mag"])
    scale = {f[0]: f[2] for f in fields}
    _, names = read_records(os.path.join(KSTARS, "starnames.dat"), ["bayerName", "longName"])
    if len(stars) != len(names):
        raise SystemExit("namedstars.dat and starnames.dat differ in length")
    rows = []
    for star, name in zip(stars, names):
        ra, dec, dra, ddec, parallax, _hd, mag, _bv = struct.unpack_from("<iiiiiihh", star)
        bayer = name[:8].split(b"\0")[0].decode("latin-1").strip()
        long_name = name[8:40].split(b"\0")[0].decode("latin-1").strip()
        if not long_name:
            continue
        ra_deg = ra / scale["RA"] * 15.0
        dec_deg = dec / scale["Dec"]
        pm_ra = dra / scale["dRA"]   # mas/yr, times cos(dec)
        pm_dec = ddec / scale["dDec"]
        # To epoch J2000.0: linear is exact to 0.01" over 8.75 years.
        cos_dec = max(1e-9, abs(__import__("math").cos(__import__("math").radians(dec_deg))))
        ra_deg = (ra_deg + pm_ra * YEARS_TO_J2000 / 3.6e6 / cos_dec) % 360.0
        dec_deg = dec_deg + pm_dec * YEARS_TO_J2000 / 3.6e6
        shown = FRENCH.get(long_name, long_name)
        all_names = [shown, long_name] + STAR_ALIASES.get(long_name, [])
        if bayer:
            all_names.append(" ".join(bayer.split()))
        rows.append((mag / scale["mag"], ["star", number(ra_deg, 6), number(dec_deg, 6),
                     optional(pm_ra, 2), optional(pm_dec, 2), optional(parallax / scale["parallax"], 2),
                     "", number(mag / scale["mag"], 2), names_field(all_names)]))
    rows.sort(key=lambda row: row[0])
    return [row[1] for row in rows]


def openngc():
    db = sqlite3.connect(os.path.join(KSTARS, "OpenNGC.kscat"))
    rows = []
    for kind, ra, dec, mag, name, long_name in db.execute(
            "SELECT type, ra, dec, magnitude, name, long_name FROM cat ORDER BY rowid"):
        aliases = [a.strip() for a in (long_name or "").split(",") if a.strip()]
        aliases = [a for a in aliases if not DROPPED_ALIASES.match(a)]
        designations = [name] + [a for a in aliases if re.fullmatch(r"(M|NGC|IC) \d+.*", a)]
        common = [a for a in aliases if a not in designations]
        messier = [d for d in designations if re.fullmatch(r"M \d+", d)]
        french = [FRENCH[d] for d in designations if d in FRENCH]
        shown = (french + common + messier + [name])[0]
        all_names = [shown] + common + messier + ["Messier " + m[2:] for m in messier]
        all_names += [d for d in designations if d not in messier]
        rows.append([KSTARS_KINDS[kind], number(ra, 5), number(dec, 5), "", "", "", "",
                     number(mag, 2) if mag is not None else "", names_field(all_names)])
    return rows


def main():
    lines = ["# Caelidor's sky catalogue, made by scripts/sky-catalogue.py from Debian's kstars-data.",
             "# OpenNGC (NGC and IC objects): CC-BY-SA-4.0, Mattia Verga; named stars: KStars (GPL-2+).",
             "# kind\tra\tdec\tpmra*\tpmdec\tparallax\trv\tmagnitude\tnames"]
    for kind, mag, names in BODIES:
        lines.append("\t".join([kind, "", "", "", "", "", "", number(mag, 2), names_field(names)]))
    stars = named_stars()
    dsos = openngc()
    for row in stars + dsos:
        lines.append("\t".join(row))
    with open(OUT, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines) + "\n")
    print(f"{OUT}: {len(BODIES)} bodies, {len(stars)} stars, {len(dsos)} OpenNGC rows",
          file=sys.stderr)


if __name__ == "__main__":
    main()
