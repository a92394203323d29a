#!/usr/bin/python3
# The oracle of the satellite pass end to end, python3-skyfield throughout.
#   iss_pass.py make LEAD [LOW HIGH]
#                           an ISS element set whose pass over Paris culminating between LOW
#                           and HIGH degrees (default 50-80) does so LEAD seconds from now (its
#                           epoch shifted and its node turned with the Earth by the same
#                           time), then where it stands 8 s from now: three TLE lines, then
#                           "AZ ALT", then the highest altitude.
#   iss_pass.py compare TLE-FILE TRACE FROM UNTIL
#                           the simulator's pointing (its answers to "z" in the trace) every
#                           0.5 s from FROM to UNTIL seconds of the trace, against skyfield's
#                           place at that instant: RMS, 95th percentile and worst in arcmin.
import math
import sys
import time
from datetime import datetime, timedelta, timezone

from skyfield.api import EarthSatellite, load, wgs84

SITE = wgs84.latlon(48.85, 2.35, elevation_m=35)
EARTH_DEG_PER_S = 360.98564736629 / 86400.0  # the Earth's turn against the stars
ts = load.timescale()


def checksum(line):
    return str(sum(int(c) if c.isdigit() else (1 if c == '-' else 0) for c in line[:68]) % 10)


def lines(epoch_dt, raan):
    year = epoch_dt.year % 100
    start = epoch_dt.replace(month=1, day=1, hour=0, minute=0, second=0, microsecond=0)
    day = 1 + (epoch_dt - start).total_seconds() / 86400.0
    l1 = f"1 25544U 98067A   {year:02d}{day:012.8f}  .00016717  00000-0  30571-3 0  999"
    l2 = f"2 25544  51.6416 {raan % 360:8.4f} 0006703 130.5360 325.0288 15.50377579 3800"
    return l1 + checksum(l1), l2 + checksum(l2)


def culminations(sat, t0, hours):
    t, e = sat.find_events(SITE, t0, t0 + timedelta(hours=hours), altitude_degrees=10)
    for ti, ei in zip(t, e):
        if ei == 1:
            yield ti, (sat - SITE).at(ti).altaz()[0].degrees


def make(lead, low, high):
    now = ts.now()
    base_epoch = (now - timedelta(hours=7)).utc_datetime()
    # A rare pass (near the zenith) is found by turning the node a little at a time.
    for step in range(200):
        raan = 247.4627 + 0.25 * step
        l1, l2 = lines(base_epoch, raan)
        sat = EarthSatellite(l1, l2, "ISS (ZARYA)", ts)
        top = next((t for t, alt in culminations(sat, now, 30) if low <= alt <= high), None)
        if top is not None:
            break
    else:
        raise SystemExit("no pass found")
    shift = (now.tt - top.tt) * 86400.0 + lead  # seconds, negative
    l1, l2 = lines(base_epoch + timedelta(seconds=shift), raan + EARTH_DEG_PER_S * shift)
    sat = EarthSatellite(l1, l2, "ISS (ZARYA)", ts)
    place = (sat - SITE).at(ts.now() + timedelta(seconds=8)).altaz()
    highest = max(alt for t, alt in culminations(sat, ts.now(), 0.1))
    print("ISS (ZARYA)")
    print(l1)
    print(l2)
    print(f"{place[1].degrees:.3f} {place[0].degrees:.3f}")
    print(f"{highest:.1f}")


def read_trace(path):
    """(UTC seconds, azimuth, altitude) of each answer to z."""
    out = []
    with open(path, encoding="latin-1") as f:
        first = f.readline().split()
        start_mono = float(first[first.index("at") + 1])
        # The monotonic clock against the system's, read together now.
        offset = time.time() - time.clock_gettime(time.CLOCK_MONOTONIC)
        for line in f:
            parts = line.split()
            if len(parts) < 3 or parts[1] != "rx" or parts[2] != "7A":
                continue
            reply = line.rsplit('"', 2)[-2]
            if len(reply) != 18 or reply[8] != ",":
                continue
            t = float(parts[0])
            az = int(reply[0:8], 16) / 2**32 * 360.0
            alt = int(reply[9:17], 16) / 2**32 * 360.0
            if alt > 180:
                alt -= 360
            out.append((t, start_mono + t + offset, az, alt))
    return out


def separation_arcmin(az1, alt1, az2, alt2):
    a1, h1, a2, h2 = map(math.radians, (az1, alt1, az2, alt2))
    c = math.sin(h1) * math.sin(h2) + math.cos(h1) * math.cos(h2) * math.cos(a1 - a2)
    return math.degrees(math.acos(max(-1.0, min(1.0, c)))) * 60.0


def compare(tle_file, trace, since, until):
    with open(tle_file) as f:
        name, l1, l2 = [line.strip() for line in f.readlines()[:3]]
    sat = EarthSatellite(l1, l2, name, ts)
    answers = read_trace(trace)
    errors = []
    t = since
    while t <= until:
        near = min(answers, key=lambda a: abs(a[0] - t), default=None)
        if near is None or abs(near[0] - t) > 0.3:
            print(f"no answer to z within 0.3 s of {t:.1f} s")
            return 1
        # Unix time counts no leap second: through a datetime, not as seconds of UTC.
        when = ts.from_datetime(datetime.fromtimestamp(near[1], timezone.utc))
        alt, az, _ = (sat - SITE).at(when).altaz()
        errors.append(separation_arcmin(near[2], near[3], az.degrees, alt.degrees))
        t += 0.5
    errors.sort()
    rms = math.sqrt(sum(e * e for e in errors) / len(errors))
    p95 = errors[min(len(errors) - 1, int(0.95 * len(errors)))]
    print(f"{len(errors)} samples over {until - since:.1f} s: RMS {rms:.2f}', "
          f"95th percentile {p95:.2f}', worst {errors[-1]:.2f}'")
    print(f"{rms:.3f} {p95:.3f} {errors[-1]:.3f}")
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(float(sys.argv[2]), *(float(a) for a in sys.argv[3:5] or (50, 80)))
    else:
        sys.exit(compare(sys.argv[2], sys.argv[3], float(sys.argv[4]), float(sys.argv[5])))
