#!/usr/bin/env bash
# Runs a cross-built Qt Test program under Wine and shows its log on standard output, where
# ctest reads it. A Windows program without a console sends Qt Test's log to the debugger
# (OutputDebugString), and under Wine a program run from ctest has none: the log goes to a
# file instead, shown once the program has ended. Its exit status is the program's.
#   qtest-log.sh RUNNER... -- PROGRAM.exe ARGS...
set -u
log=$(mktemp --suffix=.txt)
trap 'rm -f "$log"' EXIT
"$@" -o "Z:${log//\//\\},txt"
status=$?
cat "$log"
exit $status
