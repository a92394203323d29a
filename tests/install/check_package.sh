#!/usr/bin/env bash
# Makes the Debian package from the build, as `cpack` does for a user, and checks it as the
# archive would: lintian reports no error and no warning, the manual pages, the copyright
# and the changelog are where Debian puts them, and the package, the program's --version
# and the changelog name the same version.
# Usage: check_package.sh BUILD_DIR VERSION
set -uo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tools' own scratch files (lintian's mldbm-elf-*) go with the rest.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"

missing=()
for tool in cpack:cmake dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file lintian:lintian; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool##*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIPPED: the package is not checked, missing ${missing[*]} (scripts/deps.sh test installs them)"
    exit 77
fi

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack did not make the package"
    exit 1
fi
deb=$work/caelidor_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
    echo "FAIL: no $(basename "$deb"); cpack made: $(ls "$work")"
    exit 1
fi

fail=0
problem() {
    echo "FAIL: $*"
    fail=1
}

# lintian's own default profile, as the archive runs it; informational tags are allowed.
lintian --info "$deb" >"$work/lintian.txt" 2>"$work/lintian.err"
status=$?
grep -v '^running with root privileges' "$work/lintian.err"
cat "$work/lintian.txt"
grep -qE '^[EW]: ' "$work/lintian.txt" && problem "lintian reports errors or warnings"
[ "$status" -eq 0 ] || problem "lintian ended with status $status"

dpkg -c "$deb" >"$work/contents.txt" || problem "dpkg -c cannot list the package"
for path in usr/bin/caelidor usr/bin/caelidor-sim \
    usr/share/man/man1/caelidor.1.gz usr/share/man/man1/caelidor-sim.1.gz \
    usr/share/doc/caelidor/copyright usr/share/doc/caelidor/changelog.gz; do
    grep -qE " \./$path\$" "$work/contents.txt" || problem "the package has no /$path"
done
grep -vE '^[-d][rwx-]{9} root/root ' "$work/contents.txt" | grep . &&
    problem "files above are not owned by root"

dpkg-deb -x "$deb" "$work/root"
doc=$work/root/usr/share/doc/caelidor
head -n1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    problem "the copyright file is not in the machine-readable format"
grep -q '^License: GPL-3+$' "$doc/copyright" || problem "the copyright file names no licence"
for page in caelidor caelidor-sim; do
    gzip -t "$work/root/usr/share/man/man1/$page.1.gz" || problem "$page.1.gz is no gzip file"
done
packaged=$(dpkg-deb -f "$deb" Version)
logged=$(zcat "$doc/changelog.gz" | sed -n '1s/^caelidor (\([^)]*\)).*/\1/p')
told=$("$work/root/usr/bin/caelidor" --version)
[ "$packaged" = "$version" ] || problem "the package is version $packaged, not $version"
[ "$logged" = "$version" ] || problem "the changelog's newest entry is $logged, not $version"
[ "$told" = "caelidor $version" ] || problem "the packaged caelidor --version says [$told]"

[ "$fail" -eq 0 ] || exit 1
echo "$(basename "$deb"): lintian clean, manual pages, copyright and changelog in place"
