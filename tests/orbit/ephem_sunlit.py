#!/usr/bin/python3
"""The Sun's altitude at the site and whether the ISS is in sunlight, by PyEphem (its own
SGP4 and shadow): the expected values of the sunlight test (sunlit_ephem.txt). Run with
Debian's python3:
    /usr/bin/python3 tests/orbit/ephem_sunlit.py > tests/orbit/sunlit_ephem.txt
"""
import datetime

import ephem

NAME = "ISS (ZARYA)"
LINE1 = "1 25544U 98067A   24001.50000000  .00016717  00000-0  30059-3 0  9994"
LINE2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.50377579432254"
START = datetime.datetime(2024, 1, 1, 12, 0, 0)
HOURS = 48
STEP_SECONDS = 60

site = ephem.Observer()
site.lat, site.lon, site.elevation = "48.8566", "2.3522", 35.0
site.pressure = 0  # geometric altitudes: no refraction
satellite = ephem.readtle(NAME, LINE1, LINE2)
sun = ephem.Sun()
print("# Paris 48.8566 2.3522 35 m; the ISS set of passes_skyfield.txt; start 2024-01-01T12:00:00")
print("# seconds after the start, the Sun's geometric altitude (degrees), 1 if the ISS is sunlit")
for step in range(HOURS * 3600 // STEP_SECONDS + 1):
    seconds = step * STEP_SECONDS
    site.date = ephem.Date(START + datetime.timedelta(seconds=seconds))
    sun.compute(site)
    satellite.compute(site)
    print(f"{seconds} {float(sun.alt) * 57.29577951308232:.4f} {0 if satellite.eclipsed else 1}")
