#!/usr/bin/env bash
# Builds the program alone, as a sysop or a packager does (no tests, and
# none of the test-only packages findable), installs it into a scratch
# folder, makes the Debian package and checks what both hold.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/package
jobs=$(nproc)

# GoogleTest, Google Benchmark and libvterm hidden from the configuration:
# a program-only build must not need them.
PKG_CONFIG_LIBDIR=/nonexistent cmake --no-warn-unused-cli -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELM_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

tools=$(cd tools && ls *_main.cpp | sed 's/_main\.cpp$//; s/_/-/g; s/^/bin\/quelm-/')
# A manual page for the door and for every tool.
man_pages=$(printf '%s\n' bin/quelm $tools | sed 's|^bin/|share/man/man1/|; s/$/.1/')
expected="bin/
bin/quelm -> ../lib/quelm/quelm
$tools
lib/
lib/quelm/
lib/quelm/quelm
share/
share/doc/
share/doc/quelm/
share/doc/quelm/README.md
share/man/
share/man/man1/
$man_pages"
if [ -d docs ]; then
  expected="$expected
share/doc/quelm/docs/
$(cd docs && find . -mindepth 1 -not -path './man' -not -path './man/*' | sed 's|^\./||' | sort | while read -r f; do
    if [ -d "docs/$f" ]; then echo "share/doc/quelm/docs/$f/"; else echo "share/doc/quelm/docs/$f"; fi
  done)"
fi
expected=$(printf '%s\n' "$expected" | sort)

fail() { echo "package check: $1"; exit 1; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . -mindepth 1 | sed 's|^\./||' | sort | while read -r f; do
  if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; elif [ -d "$f" ]; then echo "$f/"; else echo "$f"; fi
done | sort)
[ "$installed" = "$expected" ] || fail "cmake --install put in place:
$installed
expected:
$expected"
[ -x "$prefix/lib/quelm/quelm" ] || fail "the installed program is not executable"
# Each manual page renders without a warning and names the programs' version.
version=$("$prefix/bin/quelm" --version | sed 's/^quelm //')
for page in $man_pages; do
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/$page" 2>&1 >/dev/null) || fail "man -l $page failed"
  [ -z "$warnings" ] || fail "man -l $page warns: $warnings"
  MANWIDTH=80 man -l "$prefix/$page" 2>/dev/null | grep -q "Quelm $version" || fail "$page does not show version $version"
done

rm -f "$build"/quelm_*.deb
(cd "$build" && cpack >/dev/null 2>&1) || fail "cpack failed"
deb=$(ls "$build"/quelm_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' \
  | sed 's|^\./usr/||' | grep -v '^\./$' | grep -v '^$' | sort)
[ "$contents" = "$expected" ] || fail "the package holds:
$contents
expected under /usr:
$expected"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "the package names no libc dependency"
echo "program alone, installed and packaged: $(basename "$deb") holds $(printf '%s\n' "$expected" | grep -vc '/$') files"
