#!/bin/bash
# caelidor-sim --help is the one list of the simulator's options: every option
# it shows, with its argument, is a row of the README's option table in the
# simulator section, and the table has no other.
set -u
SIM=${1:?usage: help_matches_readme.sh PATH-TO-caelidor-sim README.md}
README=${2:?usage: help_matches_readme.sh PATH-TO-caelidor-sim README.md}

help=$("$SIM" --help) || { echo "FAIL: caelidor-sim --help did not run"; exit 1; }
# "  --lat DEG   site latitude ..." -> "--lat DEG"
from_help=$(printf '%s\n' "$help" | sed -n -E 's/^  (--[a-z-]+( [^ ]+)?)( .*)?$/\1/p' | sort)
# "| `--lat DEG`, `--lon DEG` | ..." -> "--lat DEG" and "--lon DEG", table rows of the section only
from_readme=$(awk '/^## The simulator$/ { in_section = 1; next } /^## / { in_section = 0 } in_section' "$README" |
    grep '^| `--' | cut -d '|' -f 2 | grep -o -E '`--[^`]+`' | tr -d '`' | sort)

[ -n "$from_help" ] || { echo "FAIL: no option in the help text"; exit 1; }
[ -n "$from_readme" ] || { echo "FAIL: no option table in the README's simulator section"; exit 1; }
if [ "$from_help" != "$from_readme" ]; then
    echo "FAIL: the help text and the README's option table differ (< help, > README):"
    diff <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_readme")
    exit 1
fi
echo "PASS: $(printf '%s\n' "$from_help" | wc -l) options, the same in both"
