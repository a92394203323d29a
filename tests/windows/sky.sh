#!/bin/bash
# The sky by name and the Sun guard in the Windows build: caelidor.exe under Wine with a
# site in caelidor.ini, the Linux simulator on COM1, both on one clock (noon in Paris on
# 2027-06-21, the second started at that instant plus the time since the first started).
#   sky.sh WINDOWS-BUILD SIMULATOR [SHOTS-DIR]
# In "AD / Dec": a GOTO typed 10 degrees from the Sun is refused with a box and never
# reaches the line; then Ctrl+F, "m42", Enter sends the R frame of python3-ephem's apparent
# place of date, within a count, as the only GOTO frame since the typed one. Screenshots of
# the box and of the finder go to SHOTS-DIR.
set -u
source "$(dirname "$0")/wine.sh"
shots=${3:-$win_build/sky-shots}
ulimit -c 0
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import ephem' 2>/dev/null ||
    skip "no /usr/bin/python3 with python3-ephem (scripts/deps.sh test installs it)"

utc=2027-06-21T12:00:00
lat=48.8566 lon=2.3522 elevation=35
# Started away from the Sun (at azimuth 184, altitude 64.5): no warning box of its own.
sim_options=(--utc "$utc" --lat "$lat" --lon "$lon" --azm 120 --alt 20 --track 1 --goto-speed 30)

fail() {
    echo "FAIL: $*"
    echo "--- line (last frames)"; grep ' rx ' "$tmp/trace" | tail -n 30
    echo "--- program's standard error"; cat "$tmp/err" 2>/dev/null
    [ -n "${DISPLAY:-}" ] && mkdir -p "$shots" && import -window root "$shots/fail.png" 2>/dev/null &&
        echo "--- screen: $shots/fail.png"
    exit 1
}

# The oracle, for the clock's start: M 42's apparent place of date (83.81867, -5.38967
# J2000, OpenNGC's place) as fractional counts, then the place 10 degrees south of the Sun
# as the fields take it: hours minutes seconds degrees minutes seconds.
read -r m42_ra m42_dec sun_h sun_m sun_s sun_d sun_dm sun_ds < <(/usr/bin/python3 - "$utc" "$lat" "$lon" "$elevation" <<'EOF'
import sys, math, ephem
utc, lat, lon, elevation = sys.argv[1:]
o = ephem.Observer(); o.lat = lat; o.lon = lon; o.elevation = float(elevation)
o.date = utc.replace('-', '/').replace('T', ' '); o.epoch = o.date; o.temp = 10; o.pressure = 1010
m42 = ephem.FixedBody(); m42._ra = math.radians(83.81867); m42._dec = math.radians(-5.38967)
m42._epoch = ephem.J2000; m42.compute(o)
counts = lambda a: (math.degrees(a) % 360) / 360 * 65536
sun = ephem.Sun(); sun.compute(o)
ra = round(math.degrees(sun.ra) / 15 * 3600); dec = round((math.degrees(sun.dec) - 10) * 3600)
assert dec > 0
print(counts(m42.ra), counts(m42.dec), ra // 3600, ra // 60 % 60, ra % 60,
      dec // 3600, dec // 60 % 60, dec % 60)
EOF
)
[ -n "${sun_ds:-}" ] || fail "python3-ephem gave no places"

app_dir=$tmp/Caelidor
install_app "$app_dir"
printf '[caelidor]\r\nLatitude=%s\r\nLongitude=%s\r\nElevation=%s\r\n' "$lat" "$lon" "$elevation" \
    >"$app_dir/caelidor.ini"
start_wine_session
sim_started=$(date +%s.%N)
# The program's start: the simulator's plus the time since it started.
exe_utc=$(/usr/bin/python3 -c 'import sys, datetime, time
t = datetime.datetime.fromisoformat(sys.argv[1]) + datetime.timedelta(seconds=time.time() - float(sys.argv[2]))
print(t.isoformat(timespec="milliseconds"))' "$utc" "$sim_started")
start_exe "$app_dir" caelidor.exe --utc "$exe_utc"
window=$(find_window Caelidor)
[ -n "$window" ] || fail "no window titled Caelidor came up"
eval "$(xdotool getwindowgeometry --shell "$window")"
client_top=$((HEIGHT - 300))
shown() { xdotool search --onlyvisible --class caelidor 2>/dev/null | sort; }
new_window() { # new_window BEFORE MIN-WIDTH: a window shown since BEFORE, in $new
    local id WIDTH HEIGHT X Y SCREEN WINDOW
    for id in $(comm -13 <(echo "$1") <(shown)); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"
        [ "${WIDTH:-0}" -ge "$2" ] && { new=$id; return 0; }
    done
    return 1
}
# GOTO frames (R, B) since a mark, as their text.
goto_frames() { frames_since "$1" | cut -d' ' -f2- | grep -E '^(52|42) ' |
    while read -r hex; do printf '%b\n' "$(sed 's/\([0-9A-F]\{2\}\) */\\x\1/g' <<<"$hex")"; done; }

# Connect, then "AD / Dec": the equatorial poll.
m=$(mark)
xdotool mousemove --window "$window" 151 $((client_top + 21)) click 1
wait_for 10 eval '[ "$(count_since "$m" "^5A$")" -ge 2 ]' || fail "the connect button brought no poll"
xdotool mousemove --window "$window" 98 $((client_top + 71)) click 1
wait_for 5 eval '[ "$(count_since "$m" "^45$")" -ge 2 ]' || fail "no equatorial poll (E) after AD / Dec"

# --- The Sun guard: typed 10 degrees south of the Sun, Enter: a box, nothing on the line.
type_field() {
    xdotool mousemove --window "$window" "$1" $((client_top + $2)) click 1
    xdotool key BackSpace BackSpace BackSpace Delete Delete Delete
    xdotool type "$3"
}
typed=$(mark)
type_field 60 112 "$sun_h"
type_field 84 112 "$sun_m"
type_field 111 112 "$sun_s"
type_field 40 130 +
type_field 56 130 "$sun_d"
type_field 84 130 "$sun_dm"
type_field 111 130 "$sun_ds"
echo "typed: ${sun_h}h ${sun_m}m ${sun_s}s +${sun_d} ${sun_dm}' ${sun_ds}\" (10 degrees south of the Sun)"
before=$(shown)
xdotool key Return
wait_for 10 new_window "$before" 100 || fail "the GOTO 10 degrees from the Sun showed no box"
box=$new
sent=$(goto_frames "$typed")
[ -z "$sent" ] || fail "the GOTO 10 degrees from the Sun reached the line: $sent"
mkdir -p "$shots"
# Painted once it differs from a blank box: tried again meanwhile.
wait_for 10 eval 'import -window "$box" "$shots/sun-guard-box.png" 2>/dev/null &&
    [ "$(convert "$shots/sun-guard-box.png" -format "%[fx:standard_deviation > 0.05]" info:)" = 1 ]' ||
    fail "the Sun guard's box was not drawn"
echo "screenshot: $shots/sun-guard-box.png"
xdotool key Return
wait_for 5 eval '[ -z "$(comm -13 <(echo "$before") <(shown))" ]' || fail "the Sun guard's box stayed open"

# --- The finder: Ctrl+F, "m42", Enter. The R frame goes out, and it is the only one since
# the GOTO typed next to the Sun: that one never reached the line.
before=$(shown)
xdotool key ctrl+f
wait_for 10 new_window "$before" 200 || fail "Ctrl+F opened no finder"
finder=$new
xdotool type m42
wait_for 10 eval 'import -window "$finder" "$shots/finder-m42.png" 2>/dev/null &&
    [ "$(convert "$shots/finder-m42.png" -format "%[fx:standard_deviation > 0.05]" info:)" = 1 ]' ||
    fail "the finder was not drawn"
echo "screenshot: $shots/finder-m42.png"
xdotool key Return
wait_for 10 eval '[ -n "$(goto_frames "$typed")" ]' || fail "Enter in the finder sent no R frame"
frames=$(goto_frames "$typed")
[ "$(wc -l <<<"$frames")" -eq 1 ] || fail "more than one GOTO frame since the GOTO next to the Sun: $frames"
[[ $frames =~ ^R([0-9A-F]{4}),([0-9A-F]{4})$ ]] || fail "not an R frame: $frames"
sent_ra=$((16#${BASH_REMATCH[1]})) sent_dec=$((16#${BASH_REMATCH[2]}))
within_count() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; d -= 65536 * int((d + (d < 0 ? -32768 : 32768)) / 65536)
    if (d < 0) d = -d; exit !(d <= 1) }'; }
echo "finder: $frames; python3-ephem's apparent place of date: $m42_ra $m42_dec counts"
within_count "$sent_ra" "$m42_ra" && within_count "$sent_dec" "$m42_dec" ||
    fail "the finder sent $frames, not ephem's apparent place $m42_ra,$m42_dec within a count"

xdotool key alt+F4
wait "$app" || fail "status $? after closing the window"
echo "PASS: the Sun guard's box and ephem's place from the finder under Wine"
