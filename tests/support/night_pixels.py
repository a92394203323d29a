#!/usr/bin/python3
"""Night vision's checks on one screenshot: every pixel red or black (green and blue each at
most a tenth of the red), the brightest red at most 60 % of full (153), and text readable:
the brightest red at least three times the ground's (the most common red) and 90 levels
above it, with at least 20 such pixels. The same rules as tests/gui/test_night.cpp.
  night_pixels.py SHOT.png [NAME]       exit 0 when all hold, 1 saying which does not"""
import collections
import subprocess
import sys

shot = sys.argv[1]
name = sys.argv[2] if len(sys.argv) > 2 else shot
size = subprocess.run(["identify", "-format", "%w %h", shot], check=True,
                      capture_output=True, text=True).stdout.split()
width, height = int(size[0]), int(size[1])
raw = subprocess.run(["convert", shot, "-alpha", "off", "-depth", "8", "rgb:-"], check=True,
                     capture_output=True).stdout
reds = collections.Counter()
offending, first = 0, None
for i in range(0, len(raw), 3):
    r, g, b = raw[i], raw[i + 1], raw[i + 2]
    if 10 * g > r or 10 * b > r:
        if offending == 0:
            first = (i // 3 % width, i // 3 // width, "#%02x%02x%02x" % (r, g, b))
        offending += 1
    reds[r] += 1
brightest = max(reds)
ground = reds.most_common(1)[0][0]
text = sum(n for r, n in reds.items() if r >= ground + 90)
problems = []
if offending:
    problems.append("%d pixels not red or black, the first at (%d,%d): %s" % ((offending,) + first))
if brightest > 153:
    problems.append("the brightest red is %d" % brightest)
if brightest < 3 * ground or brightest < ground + 90:
    problems.append("text %d on a ground of %d" % (brightest, ground))
if text < 20:
    problems.append("only %d text pixels" % text)
print("%s: %dx%d, brightest red %d, ground %d, %d text pixels%s" %
      (name, width, height, brightest, ground, text, "" if not problems else ": " + "; ".join(problems)))
sys.exit(1 if problems else 0)
