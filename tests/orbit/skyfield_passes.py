#!/usr/bin/python3
"""Rise, culmination and set of three satellites over 48 hours from one site, by skyfield:
the expected values of the passes test (passes_skyfield.txt). Run with Debian's python3:
    /usr/bin/python3 tests/orbit/skyfield_passes.py > tests/orbit/passes_skyfield.txt
"""
from skyfield.api import EarthSatellite, load, wgs84

# Each set with its check digits; the start is a whole UTC time near its epoch.
SETS = [
    ("ISS (ZARYA)",
     "1 25544U 98067A   24001.50000000  .00016717  00000-0  30059-3 0  9994",
     "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.50377579432254",
     (2024, 1, 1, 12, 0, 0)),
    ("DELTA 1 DEB",
     "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985",
     "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774",
     (2006, 6, 25, 20, 0, 0)),
    ("VANGUARD 1",
     "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
     "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667",
     (2000, 6, 27, 19, 0, 0)),
]
# Paris, and the lowest altitude the tracker follows by default.
LATITUDE, LONGITUDE, ELEVATION_M = 48.8566, 2.3522, 35.0
MIN_ALTITUDE = 10.0
HOURS = 48

ts = load.timescale(builtin=True)
site = wgs84.latlon(LATITUDE, LONGITUDE, elevation_m=ELEVATION_M)


def refine(satellite, t0, seconds, event):
    """skyfield's find_events stops within about a second; skyfield's own altitudes then
    narrow each event down: bisection on the altitude limit for rise and set, on the sign
    of the altitude's change for the culmination."""
    def altitude(s):
        return (satellite - site).at(ts.tt_jd(t0.tt, s / 86400.0)).altaz()[0].degrees

    if event == 1:
        def f(s):
            return altitude(s + 0.01) - altitude(s - 0.01)
    else:
        def f(s):
            return altitude(s) - MIN_ALTITUDE
    low, high = seconds - 5.0, seconds + 5.0
    if (f(low) > 0) == (f(high) > 0):
        return seconds
    while high - low > 1e-3:
        middle = 0.5 * (low + high)
        if (f(middle) > 0) == (f(low) > 0):
            low = middle
        else:
            high = middle
    return 0.5 * (low + high)


print(f"# site {LATITUDE} {LONGITUDE} {ELEVATION_M} min_altitude {MIN_ALTITUDE} hours {HOURS}")
print("# per set: name, its two lines, the start (UTC), then one line per event:")
print("# event (0 rise, 1 culmination, 2 set), seconds after the start, altitude in degrees")
for name, line1, line2, start in SETS:
    satellite = EarthSatellite(line1, line2, name, ts)
    t0 = ts.utc(*start)
    t1 = ts.tt_jd(t0.tt, HOURS / 24.0)
    times, events = satellite.find_events(site, t0, t1, altitude_degrees=MIN_ALTITUDE)
    print("set", name)
    print(line1)
    print(line2)
    print("start", *start)
    for t, event in zip(times, events):
        # No leap second falls in these windows: TT's seconds are UTC's.
        seconds = refine(satellite, t0, (t.tt - t0.tt) * 86400.0, event)
        at = ts.tt_jd(t0.tt, seconds / 86400.0)
        altitude = (satellite - site).at(at).altaz()[0].degrees
        print(f"{event} {seconds:.3f} {altitude:.6f}")
    print("end")
