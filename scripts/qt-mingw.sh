#!/usr/bin/env bash
# Prints the prefix of Qt 6.4.2 for 64-bit Windows (mingw-w64), unpacking it first into
# the cache if needed, for -DCMAKE_PREFIX_PATH of a cross-build:
#   cmake ... -DCMAKE_PREFIX_PATH="$(scripts/qt-mingw.sh)" -DQT_HOST_PATH=/usr
# The tarball comes from $CAELIDOR_QT_MINGW or ../shared/qt-mingw beside the checkout, its
# SHA256SUMS checked; a prefix built by scripts/build-qt-mingw.sh is used as it is.
# Exit status 3, with one line on stderr, when no Qt for mingw is to be had.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/caelidor/qt-6.4.2-mingw
tarball_name=qt-6.4.2-mingw-w64-x86_64.tar.xz
is_prefix() { [ -f "$1/lib/cmake/Qt6/Qt6Config.cmake" ] && [ -f "$1/plugins/platforms/qwindows.dll" ]; }

if is_prefix "$cache"; then
    echo "$cache"
    exit 0
fi
source_dir=${CAELIDOR_QT_MINGW:-$here/../shared/qt-mingw}
if [ ! -f "$source_dir/$tarball_name" ] || [ ! -f "$source_dir/SHA256SUMS" ]; then
    echo "qt-mingw: no Qt for mingw: neither $cache nor $source_dir/$tarball_name (scripts/build-qt-mingw.sh builds it)" >&2
    exit 3
fi
if ! (cd "$source_dir" && grep " $tarball_name\$" SHA256SUMS | sha256sum --check --quiet --status -); then
    echo "qt-mingw: $source_dir/$tarball_name does not match its SHA256SUMS" >&2
    exit 3
fi
# Unpacked beside the cache folder, then renamed: an interrupted unpack leaves no half
# prefix; under a lock, so builds started together unpack it once.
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
    echo "qt-mingw: $source_dir/$tarball_name holds no Qt prefix (no lib/cmake/Qt6, no qwindows.dll)" >&2
    exit 3
fi
rm -rf "$cache"
mv "$partial" "$cache"
echo "$cache"
