#!/usr/bin/env bash
# Installs the Debian packages that building and testing Quelm need, when
# they are missing. Safe to run again; does nothing when all are there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config     # the build
  libgtest-dev libgmock-dev     # unit tests
  libbenchmark-dev              # benchmarks
  libvterm-dev                  # the independent terminal emulator the tests read the screens with
  inetutils-telnet tmux         # a real telnet client and a real terminal for end-to-end runs
  clang libclang-rt-14-dev      # fuzz targets (libFuzzer)
  dpkg-dev                      # the Debian package (dpkg-shlibdeps finds its dependencies)
  man-db                        # the package check renders the manual pages
  python3
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq </dev/null
$sudo apt-get install -y -qq "${missing[@]}" </dev/null
