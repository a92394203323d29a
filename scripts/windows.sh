#!/usr/bin/env bash
# The Windows build, cross-built on Debian with mingw-w64 and Qt for mingw, and tried
# under Wine.
#   scripts/windows.sh package       build-win/caelidor-<version>-windows-x64.zip and
#                                    build-win/caelidor-<version>-setup.exe
#   scripts/windows.sh test [ARGS]   builds, then ctest in build-win/ (ARGS go to ctest):
#                                    the unit and window tests under Wine, the end-to-end
#                                    tests and the downloads' test
#   scripts/windows.sh build         only builds build-win/
# BUILD_DIR names another tree than build-win. The end-to-end tests drive the simulator
# the cross-build makes for this machine beside its build tools. Exits 3, saying why, when
# no Qt for mingw is to be had (scripts/qt-mingw.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
action=${1:-package}
[ $# -gt 0 ] && shift
build=${BUILD_DIR:-build-win}

case $action in build | test | package) ;; *)
    echo "usage: $0 build|test|package [ctest arguments]" >&2
    exit 2 ;;
esac

qt=$(scripts/qt-mingw.sh) || exit $?
erfa=$(scripts/erfa-mingw.sh) || exit $?
# Tests only where they run: a package alone needs no GoogleTest, and leaves a tree's
# own choice as it is; test turns them on in a tree cached without them.
tests=()
case $action in
test) tests=(-DCAELIDOR_TESTS=ON) ;;
package) [ -f "$build/CMakeCache.txt" ] || tests=(-DCAELIDOR_TESTS=OFF) ;;
esac
cmake -S . -B "$build" -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_PREFIX_PATH="$qt" -DCAELIDOR_ERFA_PREFIX="$erfa" -DQT_HOST_PATH=/usr -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${tests[@]}" >/dev/null
cmake --build "$build"

case $action in
build) ;;
test)
    (cd "$build" && ctest --output-on-failure -j2 "$@")
    ;;
package)
    (cd "$build" && cpack)
    version=$(sed -n 's/^project(Caelidor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    for f in "$build/caelidor-$version-windows-x64.zip" "$build/caelidor-$version-setup.exe"; do
        echo "$f: $(($(stat -c %s "$f") / 1024)) KiB"
    done
    ;;
esac
