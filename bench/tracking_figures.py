#!/usr/bin/python3
# The tracking figures' oracle and plot, python3-skyfield throughout.
#   tracking_figures.py make LEAD LOW HIGH
#       an ISS element set whose pass over Paris, culminating between LOW and HIGH degrees,
#       rises above 10 degrees LEAD seconds from now (epoch shifted, node turned with the
#       Earth): three TLE lines, "AZ ALT" where it rises, the highest altitude, and the
#       Unix times of its rise and set.
#   tracking_figures.py measure TLE-FILE TRACE CSV
#       each "pointing" line of the simulator's trace against skyfield's place at its UTC,
#       from acquisition (the first error under 5' after the first variable-rate frame) to
#       the set or the last rate frame: RMS, 95th percentile and worst in arcmin; the
#       samples (seconds since acquisition, error) to CSV.
#   tracking_figures.py measure-rotator TLE-FILE TRACE CSV
#       the same from the rotator's first GOTO to the set, with no acquisition.
#   tracking_figures.py rotator TLE-FILE LINK UNTIL
#       drives the mount as a rotator program does through Hamlib: each second the
#       position read with `rotctl -m 1401`, and a `set_pos` to the satellite's place
#       whenever the error exceeds 5 degrees, until the Unix time UNTIL.
#   tracking_figures.py plot CSV PNG TITLE
import math
import subprocess
import time
import os
import sys
from datetime import datetime, timedelta, timezone

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from iss_pass import EARTH_DEG_PER_S, SITE, culminations, lines, separation_arcmin, ts  # noqa: E402

from skyfield.api import EarthSatellite  # noqa: E402


def make(lead, low, high):
    now = ts.now()
    base_epoch = (now - timedelta(hours=7)).utc_datetime()
    for step in range(400):
        raan = 247.4627 + 0.25 * step
        l1, l2 = lines(base_epoch, raan)
        sat = EarthSatellite(l1, l2, "ISS (ZARYA)", ts)
        t, e = sat.find_events(SITE, now, now + timedelta(hours=30), altitude_degrees=10)
        found = None
        for i in range(len(e) - 2):
            if e[i] == 0 and e[i + 1] == 1 and e[i + 2] == 2:
                alt = (sat - SITE).at(t[i + 1]).altaz()[0].degrees
                if low <= alt <= high:
                    found = t[i]
                    break
        if found is not None:
            break
    else:
        raise SystemExit("no pass found")
    shift = (now.tt - found.tt) * 86400.0 + lead
    l1, l2 = lines(base_epoch + timedelta(seconds=shift), raan + EARTH_DEG_PER_S * shift)
    sat = EarthSatellite(l1, l2, "ISS (ZARYA)", ts)
    now = ts.now()
    t, e = sat.find_events(SITE, now, now + timedelta(minutes=30), altitude_degrees=10)
    rise = next(ti for ti, ei in zip(t, e) if ei == 0)
    sets = next(ti for ti, ei in zip(t, e) if ei == 2)
    place = (sat - SITE).at(rise).altaz()
    highest = max(alt for _, alt in culminations(sat, now, 0.5))
    print("ISS (ZARYA)")
    print(l1)
    print(l2)
    print(f"{place[1].degrees:.3f} {place[0].degrees:.3f}")
    print(f"{highest:.1f}")
    print(f"{rise.utc_datetime().timestamp():.3f} {sets.utc_datetime().timestamp():.3f}")


def rotator(tle_file, link, until):
    with open(tle_file) as f:
        name, l1, l2 = [line.strip() for line in f.readlines()[:3]]
    sat = EarthSatellite(l1, l2, name, ts)
    rot = ["rotctl", "-m", "1401", "-r", link]
    while time.time() < until:
        began = time.time()
        alt, az, _ = (sat - SITE).at(ts.now()).altaz()
        if alt.degrees >= 0:
            got = subprocess.run(rot + ["p"], capture_output=True, text=True, timeout=10).stdout.split()
            if len(got) >= 2:
                error = separation_arcmin(float(got[0]), float(got[1]), az.degrees, alt.degrees)
                if error > 300:
                    subprocess.run(rot + ["P", f"{az.degrees:.2f}", f"{alt.degrees:.2f}"],
                                   capture_output=True, timeout=10)
        time.sleep(max(0.0, 1.0 - (time.time() - began)))


def measure(tle_file, trace, csv, rotator_mode=False):
    with open(tle_file) as f:
        name, l1, l2 = [line.strip() for line in f.readlines()[:3]]
    sat = EarthSatellite(l1, l2, name, ts)
    samples, first_rate, last_rate = [], None, None
    with open(trace, encoding="latin-1") as f:
        for line in f:
            parts = line.split()
            moving = (parts[2] in ("42", "62") if rotator_mode else
                      len(parts) >= 5 and parts[2] == "50" and parts[3] == "03")
            if len(parts) >= 5 and parts[1] == "rx" and moving:
                first_rate = first_rate if first_rate is not None else float(parts[0])
                last_rate = float(parts[0])
            if len(parts) == 8 and parts[1] == "pointing" and first_rate is not None:
                samples.append((float(parts[0]), float(parts[3]), float(parts[5]), float(parts[7])))
    if not samples:
        raise SystemExit("no pointing after a variable-rate frame")
    times = ts.from_datetimes([datetime.fromtimestamp(s[1], timezone.utc) for s in samples])
    alt, az, _ = (sat - SITE).at(times).altaz()
    errors = []
    for s, a, h in zip(samples, az.degrees, alt.degrees):
        if (s[0] > last_rate and not rotator_mode) or h < 10:
            if errors:
                break
            continue
        e = separation_arcmin(s[2], s[3], a, h)
        if not errors and e >= 5 and not rotator_mode:
            continue
        errors.append((s[0], e))
    if not errors:
        raise SystemExit("never acquired (no error under 5')")
    t0 = errors[0][0]
    with open(csv, "w") as f:
        for t, e in errors:
            f.write(f"{t - t0:.3f},{e:.4f}\n")
    values = sorted(e for _, e in errors)
    rms = math.sqrt(sum(e * e for e in values) / len(values))
    p95 = values[min(len(values) - 1, int(0.95 * len(values)))]
    worst_at = max(errors, key=lambda x: x[1])[0] - t0
    since = "the first GOTO" if rotator_mode else "acquisition"
    print(f"{len(values)} samples over {errors[-1][0] - t0:.0f} s from {since} at "
          f"{t0 - first_rate:.1f} s: RMS {rms:.2f}', 95th percentile {p95:.2f}', "
          f"worst {values[-1]:.2f}' at {worst_at:.0f} s")
    print(f"{rms:.3f} {p95:.3f} {values[-1]:.3f}")


def plot(csv, png, title):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    t, e = [], []
    with open(csv) as f:
        for line in f:
            a, b = line.split(",")
            t.append(float(a))
            e.append(float(b))
    fig, ax = plt.subplots(figsize=(9, 4), dpi=100)
    ax.plot(t, e, linewidth=0.8)
    ax.set_xlabel("seconds since acquisition")
    ax.set_ylabel("pointing error (arcmin)")
    ax.set_title(title)
    ax.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(png)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]))
    elif sys.argv[1] == "measure":
        measure(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "measure-rotator":
        measure(sys.argv[2], sys.argv[3], sys.argv[4], rotator_mode=True)
    elif sys.argv[1] == "rotator":
        rotator(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    else:
        plot(sys.argv[2], sys.argv[3], sys.argv[4])
