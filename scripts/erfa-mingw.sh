#!/usr/bin/env bash
# Prints the prefix of ERFA 2.0.0 for 64-bit Windows (mingw-w64), unpacking it first into
# the cache if needed, for -DCAELIDOR_ERFA_PREFIX of a cross-build. The tarball comes from
# $CAELIDOR_ERFA_MINGW or ../shared/erfa-mingw beside the checkout, its SHA256SUMS checked.
# Exit status 3, with one line on stderr, when it is not to be had.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/caelidor/erfa-2.0.0-mingw
tarball_name=liberfa-2.0.0-mingw-w64-x86_64.tar.xz
is_prefix() { [ -f "$1/include/erfa.h" ] && [ -f "$1/lib/liberfa.a" ]; }

if is_prefix "$cache"; then
    echo "$cache"
    exit 0
fi
source_dir=${CAELIDOR_ERFA_MINGW:-$here/../shared/erfa-mingw}
if [ ! -f "$source_dir/$tarball_name" ] || [ ! -f "$source_dir/SHA256SUMS" ]; then
    echo "erfa-mingw: no ERFA for mingw: neither $cache nor $source_dir/$tarball_name" >&2
    exit 3
fi
if ! (cd "$source_dir" && grep " $tarball_name\$" SHA256SUMS | sha256sum --check --quiet --status -); then
    echo "erfa-mingw: $source_dir/$tarball_name does not match its SHA256SUMS" >&2
    exit 3
fi
# Unpacked beside the cache folder, then renamed, under a lock: as scripts/qt-mingw.sh.
mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9
if is_prefix "$cache"; then
    echo "$cache"
    exit 0
fi
partial=$(mktemp -d "$cache.partial.XXXXXX")
trap 'rm -rf "$partial"' EXIT
tar -xJf "$source_dir/$tarball_name" --strip-components=1 -C "$partial"
if ! is_prefix "$partial"; then
    echo "erfa-mingw: $source_dir/$tarball_name holds no ERFA prefix" >&2
    exit 3
fi
mv "$partial" "$cache"
trap - EXIT
echo "$cache"
