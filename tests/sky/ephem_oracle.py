#!/usr/bin/python3
"""The places an independent library gives: python3-ephem (libastro, no ERFA inside).

Writes, for about 40 objects at 4 dates from 3 sites, the hand control's counts ephem's
places give: right ascension and declination of date (topocentric apparent) and observed
azimuth and altitude (refraction at 10 degC and 1010 hPa). test_sky_oracle computes ours
and compares. Stars come from ephem's own list (its Hipparcos places), deep-sky objects
from OpenNGC as kstars-data ships it, read here straight from its SQLite file.

Exit 77 (skipped) when ephem or the OpenNGC file is missing.
Usage: /usr/bin/python3 ephem_oracle.py OUT.tsv [kstars-dir]
"""

import os
import sqlite3
import sys

OUT = sys.argv[1]
KSTARS = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/kstars"
if os.path.exists(OUT):
    os.remove(OUT)
try:
    import ephem
except ImportError:
    print("SKIP: python3-ephem is not installed (Debian's, for /usr/bin/python3)")
    sys.exit(77)
KSCAT = os.path.join(KSTARS, "OpenNGC.kscat")
if not os.path.exists(KSCAT):
    print(f"SKIP: no {KSCAT} (kstars-data)")
    sys.exit(77)

SITES = [  # name, latitude, longitude (degrees, east positive), elevation (m)
    ("Paris", 48.8566, 2.3522, 35),
    ("Sydney", -33.8688, 151.2093, 58),
    ("Quito", -0.1807, -78.4678, 2850),
]
DATES = ["2027-03-20T21:00:00", "2029-08-15T03:30:00", "2032-11-02T18:45:00",
         "2035-05-28T23:15:00"]

# Ours by the name our catalogue gives; ephem's star by its list's name.
STARS = ["Sirius", "Canopus", "Rigil Kentaurus", "Vega", "Capella", "Arcturus", "Rigel",
         "Procyon", "Achernar", "Betelgeuse", "Altair", "Aldebaran", "Spica", "Antares",
         "Fomalhaut", "Deneb", "Regulus", "Polaris", "Acrux", "Alnilam"]
DEEP_SKY = ["M 1", "M 7", "M 8", "M 13", "M 16", "M 27", "M 31", "M 33", "M 42", "M 44",
            "M 45", "M 51", "M 57", "M 81", "M 83", "M 104", "NGC 5139", "NGC 104"]
BODIES = {"Sun": ephem.Sun, "Moon": ephem.Moon, "Mercury": ephem.Mercury,
          "Venus": ephem.Venus, "Mars": ephem.Mars, "Jupiter": ephem.Jupiter,
          "Saturn": ephem.Saturn, "Uranus": ephem.Uranus, "Neptune": ephem.Neptune}
KIND = {"Sun": "sun-moon-inner", "Moon": "sun-moon-inner", "Mercury": "sun-moon-inner",
        "Venus": "sun-moon-inner", "Mars": "sun-moon-inner", "Jupiter": "outer",
        "Saturn": "outer", "Uranus": "outer", "Neptune": "outer"}


def count(radians):
    """The nearest of 65536 counts a turn."""
    turn = (radians / (2 * ephem.pi)) % 1.0
    return int(round(turn * 65536)) % 65536


def openngc_place(name):
    db = sqlite3.connect(KSCAT)
    for ra, dec, designation, aliases in db.execute("SELECT ra, dec, name, long_name FROM cat"):
        if name == designation or name in [a.strip() for a in (aliases or "").split(",")]:
            return ra, dec
    raise SystemExit(f"{name} not in OpenNGC")


def fixed(name):
    ra, dec = openngc_place(name)
    body = ephem.FixedBody()
    body._ra = ra * ephem.pi / 180
    body._dec = dec * ephem.pi / 180
    body._epoch = ephem.J2000
    return body


def main():
    deep_sky = {name: fixed(name) for name in DEEP_SKY}
    rows = ["# site\tlatitude\tlongitude\televation\tutc\tobject\tkind\tra\tdec\taz\talt\taltitude"]
    for site, lat, lon, elevation in SITES:
        for utc in DATES:
            observer = ephem.Observer()
            observer.lat = str(lat)
            observer.lon = str(lon)
            observer.elevation = elevation
            observer.date = utc.replace("-", "/").replace("T", " ")
            observer.epoch = observer.date  # places of date, not J2000
            observer.temp = 10.0
            observer.pressure = 1010.0
            objects = [(name, "star", ephem.star(name)) for name in STARS]
            objects += [(name, "deep-sky", deep_sky[name]) for name in DEEP_SKY]
            objects += [(name, KIND[name], make()) for name, make in BODIES.items()]
            for name, kind, body in objects:
                body.compute(observer)
                altitude = float(body.alt) * 180 / ephem.pi
                # Refraction's models part below 10 deg: "B" is compared above it only.
                horizontal = altitude > 10
                rows.append("\t".join(str(v) for v in [
                    site, lat, lon, elevation, utc, name, kind, count(body.ra), count(body.dec),
                    count(body.az) if horizontal else "", count(body.alt) if horizontal else "",
                    f"{altitude:.4f}"]))
    with open(OUT, "w", encoding="utf-8") as out:
        out.write("\n".join(rows) + "\n")
    print(f"{OUT}: {len(rows) - 1} places")


main()
