#!/usr/bin/env bash
# The manual pages against the programs: every option a program's --help lists is described
# on its page, every variable the program reads is in its ENVIRONMENT section, and groff
# renders each page without a warning (lintian reports those).
# Usage: check_manpages.sh CAELIDOR CAELIDOR_SIM MAN_FOLDER
set -uo pipefail
caelidor=$1
simulator=$2
pages=$3
fail=0
problem() {
    echo "FAIL: $*"
    fail=1
}

# The long options of a --help text, one a line.
long_options() { grep -oE -- '(^|[ ,])--[a-z][a-z-]*' | sed 's/^[ ,]*//' | sort -u; }

for pair in "$caelidor:caelidor.1" "$simulator:caelidor-sim.1"; do
    program=${pair%%:*}
    page=$pages/${pair##*:}
    help=$("$program" --help) || problem "$program --help failed"
    options=$(long_options <<<"$help")
    [ -n "$options" ] || problem "no option found in $program --help"
    for option in $options; do
        roff=${option//-/\\-}
        grep -qF -- "$roff" "$page" || problem "${page##*/} does not describe $option"
    done
done

# The variables caelidor reads, and where the page must name them.
environment=$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$pages/caelidor.1")
for variable in 'CAELIDOR_COM' CAELIDOR_LOCK_DIR CAELIDOR_SHARE CAELIDOR_UTC DISPLAY WAYLAND_DISPLAY \
    QT_QPA_PLATFORM XDG_CONFIG_HOME XDG_DATA_HOME; do
    grep -q "^\.B[IR]* $variable" <<<"$environment" || problem "caelidor.1 does not list $variable"
done
for section in SYNOPSIS OPTIONS ENVIRONMENT FILES 'EXIT STATUS' EXAMPLES; do
    grep -q "^\.SH \"*$section" "$pages/caelidor.1" || problem "caelidor.1 has no $section"
done
grep -q '^\.SH FRAMES' "$pages/caelidor-sim.1" || problem "caelidor-sim.1 has no frame table"

if command -v man >/dev/null && command -v groff >/dev/null; then
    for page in "$pages"/caelidor.1 "$pages"/caelidor-sim.1; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || problem "${page##*/}: $warnings"
    done
else
    echo "SKIPPED: pages not rendered, missing man-db or groff-base (scripts/deps.sh test installs them)"
    [ "$fail" -eq 0 ] && exit 77
fi

[ "$fail" -eq 0 ] || exit 1
echo "manual pages match the programs"
