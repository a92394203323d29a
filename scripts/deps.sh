#!/usr/bin/env bash
# Installs the Debian packages a step needs when they are missing.
# Usage: scripts/deps.sh build|test|package|figures|windows
set -euo pipefail

# liberfa-dev: the sky's places (ERFA, the IAU's SOFA routines); pkg-config finds it.
build=(build-essential cmake ninja-build qt6-base-dev libx11-dev liberfa-dev pkg-config fonts-liberation fonts-dejavu-core)
# The package tests make the .deb (dpkg-dev, file), check it (lintian) and render the
# manual pages (man-db, groff-base).
# The tests that run the real program under a private X server need Xvfb, xdotool and
# xprop; the INDI and process scripts python3, pgrep (procps) and ss (iproute2). xz-utils
# unpacks Qt for mingw, which tells whether the Windows part can run. socat makes another
# program's pty link for the share's tests. python3-ephem (stars, planets, the Moon),
# python3-skyfield and python3-sgp4 (satellites) are oracles that share no code with ours;
# Hamlib's rotctl is a rotator program driving the mount through the share. kstars-data
# holds OpenNGC and the named stars: scripts/sky-catalogue.py makes data/ from it, and the
# sky's oracle test reads its deep-sky places.
test=("${build[@]}" libgtest-dev libgmock-dev libbenchmark-dev indi-bin tzdata appstream
    desktop-file-utils clang-14 libclang-rt-14-dev dpkg-dev file lintian man-db groff-base
    xvfb xauth xdotool x11-utils python3 procps iproute2 xz-utils socat
    python3-ephem python3-skyfield python3-sgp4 libhamlib-utils kstars-data
    libxfixes-dev) # night vision's test reads the X server's cursor back through XFixes
package=("${build[@]}" dpkg-dev file lintian)
# python3-matplotlib: the plot of the tracking error over a pass (bench/tracking_figures.sh).
figures=("${test[@]}" imagemagick openbox python3-matplotlib)
# The Windows build and its tests (when Qt for mingw is at hand, scripts/qt-mingw.sh):
# Debian's mingw-w64 with posix threads, GoogleTest's source (built for Windows), the host
# Qt tools (moc, rcc, uic), the 64-bit Wine, NSIS for the installer, zip and unzip for the
# other download, and the X tools the Linux end-to-end tests use as well; the sky's oracle
# (python3-ephem, kstars-data) runs on this machine for the Windows tests too.
windows=("${build[@]}" g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest
    qt6-base-dev-tools wine64 nsis zip unzip xvfb xauth xdotool x11-utils imagemagick indi-bin
    python3 procps iproute2 python3-ephem kstars-data)

case "${1:-}" in
build) wanted=("${build[@]}") ;;
test) wanted=("${test[@]}") ;;
package) wanted=("${package[@]}") ;;
figures) wanted=("${figures[@]}") ;;
windows) wanted=("${windows[@]}") ;;
*) echo "usage: $0 build|test|package|figures|windows" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
    dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run as root:  $line" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
# apt's own chatter (debconf without apt-utils, invoke-rc.d in a chroot without an init
# system) goes to a log, shown only when a step fails.
log=$(mktemp "${TMPDIR:-/tmp}/caelidor-deps.XXXXXX.log")
apt_quietly() {
    if ! "$@" >>"$log" 2>&1; then
        cat "$log" >&2
        echo "deps: failed: $* (log: $log)" >&2
        exit 1
    fi
}
apt_quietly apt-get update -q
apt_quietly env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
rm -f "$log"
