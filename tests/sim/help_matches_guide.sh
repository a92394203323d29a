#!/bin/bash
# caelidor-sim --help is the one list of the simulator's options: every option
# it shows, with its argument, is a row of the option table in the user guide's
# simulator chapter, and the table has no other.
set -u
SIM=${1:?usage: help_matches_guide.sh PATH-TO-caelidor-sim docs/guide/simulator.md}
GUIDE=${2:?usage: help_matches_guide.sh PATH-TO-caelidor-sim docs/guide/simulator.md}

help=$("$SIM" --help) || { echo "FAIL: caelidor-sim --help did not run"; exit 1; }
# "  --lat DEG   site latitude ..." -> "--lat DEG"
from_help=$(printf '%s\n' "$help" | sed -n -E 's/^  (--[a-z-]+( [^ ]+)?)( .*)?$/\1/p' | sort)
# "| `--lat DEG`, `--lon DEG` | ..." -> "--lat DEG" and "--lon DEG", the chapter's table rows
from_guide=$(grep '^| `--' "$GUIDE" | cut -d '|' -f 2 | grep -o -E '`--[^`]+`' | tr -d '`' | sort)

[ -n "$from_help" ] || { echo "FAIL: no option in the help text"; exit 1; }
[ -n "$from_guide" ] || { echo "FAIL: no option table in $GUIDE"; exit 1; }
if [ "$from_help" != "$from_guide" ]; then
    echo "FAIL: the help text and the guide's option table differ (< help, > guide):"
    diff <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_guide")
    exit 1
fi
echo "PASS: $(printf '%s\n' "$from_help" | wc -l) options, the same in both"
