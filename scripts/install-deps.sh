#!/usr/bin/env bash
# Installs the Debian packages Quelm's scripts need, when they are missing.
# Safe to run again; does nothing when all are there.
#
#   scripts/install-deps.sh           all that building and testing need (scripts/test.sh)
#   scripts/install-deps.sh build     the program alone: a compiler, CMake, make (scripts/demo.sh)
#   scripts/install-deps.sh lintian   the package check's lintian
#
# Written for Debian 12 (bookworm). On another release or a derivative the
# names are tried as they are: it says so, and fails only on a package that
# the release does not have, naming it.
set -euo pipefail

written_for=bookworm

build=(
  g++ cmake make                # the program and its tools
)
tests=(
  pkg-config libgtest-dev libgmock-dev  # unit tests
  libbenchmark-dev              # benchmarks
  libvterm-dev                  # the independent terminal emulator the tests read the screens with
  inetutils-telnet tmux         # a real telnet client and a real terminal for end-to-end runs
  clang libclang-rt-14-dev      # fuzz targets (libFuzzer)
  dpkg-dev                      # the Debian package (dpkg-shlibdeps finds its dependencies)
  man-db                        # the package check renders the manual pages
  python3
  chromium python3-pil          # the wall's web page checked in a real browser
)

case "${1:-all}" in
  build) packages=("${build[@]}") ;;
  all) packages=("${build[@]}" "${tests[@]}") ;;
  lintian) packages=(lintian) ;;
  *) echo "usage: scripts/install-deps.sh [build|all|lintian]" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "install-deps: this system has no dpkg and apt-get; install these (Debian's names) yourself: ${packages[*]}" >&2
  exit 1
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

release=unknown
if [ -r /etc/os-release ]; then
  release=$(. /etc/os-release && echo "${ID:-unknown} ${VERSION_CODENAME:-${VERSION_ID:-}}")
fi
if [ "$release" != "debian $written_for" ]; then
  echo "install-deps: written for Debian 12 ($written_for); this is $release, so the package names may differ"
fi

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq </dev/null
unknown=()
for package in "${missing[@]}"; do
  candidate=$(apt-cache policy "$package" 2>/dev/null | sed -n 's/^ *Candidate: //p')
  if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then unknown+=("$package"); fi
done
if [ ${#unknown[@]} -gt 0 ]; then
  echo "install-deps: this release has no package ${unknown[*]}; install its counterpart and run again" >&2
  exit 1
fi
$sudo apt-get install -y -qq "${missing[@]}" </dev/null
