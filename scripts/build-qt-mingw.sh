#!/usr/bin/env bash
# Builds Qt 6.4.2's qtbase for 64-bit Windows (Core, Gui, Widgets, Network, OpenGL, Test,
# the Windows platform plug-in, the Vista style) with Debian's mingw-w64, from Debian's
# own qt6-base source package, into the cache folder scripts/qt-mingw.sh uses; for a
# machine without ../shared/qt-mingw. Debian's Qt 6.4.2 is the host (moc, rcc, uic).
# Needs a deb-src line for bookworm in the apt sources, g++-mingw-w64-x86-64-posix and
# qt6-base-dev-tools; about 40 minutes on two cores (JOBS=N to use more).
#   scripts/build-qt-mingw.sh        then: scripts/qt-mingw.sh prints the prefix
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/caelidor
prefix=$cache_root/qt-6.4.2-mingw
work=${BUILD_DIR:-$cache_root/qt-mingw-build}
version=6.4.2+dfsg-10

if [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    echo "build-qt-mingw: $prefix is there already (remove it to build again)" >&2
    echo "$prefix"
    exit 0
fi
for tool in x86_64-w64-mingw32-g++-posix /usr/lib/qt6/libexec/moc dpkg-source; do
    command -v "$tool" >/dev/null || {
        echo "build-qt-mingw: $tool missing (apt-get install g++-mingw-w64-x86-64-posix qt6-base-dev-tools dpkg-dev)" >&2
        exit 3
    }
done
mkdir -p "$work"
cd "$work"
src=$work/qtbase-everywhere-src-6.4.2
if [ ! -d "$src" ]; then
    if ! apt-get source "qt6-base=$version"; then
        echo "build-qt-mingw: apt-get source qt6-base failed: add a deb-src line (e.g. 'deb-src http://deb.debian.org/debian bookworm main') and run apt-get update" >&2
        exit 3
    fi
fi
build=$work/build
# The project's toolchain, without its Wine runner: Qt's build runs no Windows program.
cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DCMAKE_CROSSCOMPILING_EMULATOR= \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix.partial" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF \
  -DFEATURE_opengl=ON -DFEATURE_opengl_desktop=ON -DFEATURE_opengles2=OFF -DFEATURE_opengl_dynamic=OFF \
  -DFEATURE_tabletevent=OFF -DFEATURE_concurrent=OFF -DFEATURE_openssl=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF
cmake --build "$build" --parallel "${JOBS:-2}"
rm -rf "$prefix.partial"
cmake --install "$build"
# As the shared tarball: stripped DLLs, no documentation.
find "$prefix.partial" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
rm -rf "$prefix.partial/doc"
mv "$prefix.partial" "$prefix"
echo "$prefix"
