#!/usr/bin/env bash
# Builds the program alone, as a sysop or a packager does (no tests, and
# none of the test-only packages findable), installs it into a scratch
# folder, makes the Debian packages (quelm, and quelm-dev with the
# framework for door authors) and checks what they hold, builds the hello
# door from its three lines of CMake (find_package(Quelm), Quelm::door) and
# with pkg-config against the scratch folder, and runs lintian on the
# packages. As root, it then installs the packages on this
# machine and follows the README's set-up: a first run as root, then the
# door run by an unprivileged member of the group quelm (nobody, through
# setpriv), which adds a line and cannot write the program's folder; the
# hello door builds against /usr; remove keeps /var/lib/quelm,
# purge removes it. Whatever fails, the packages are purged again.
# QUELM_JOBS, when set, bounds the build's jobs (default: one per CPU).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/package
jobs=${QUELM_JOBS:-$(nproc)}

# GoogleTest, Google Benchmark and libvterm hidden from the configuration:
# a program-only build must not need them. The package's data folder is
# /var/lib/quelm, as the README's recipe builds it.
PKG_CONFIG_LIBDIR=/nonexistent cmake --no-warn-unused-cli -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELM_TESTS=OFF \
  -DQUELM_DATA_FOLDER=/var/lib/quelm \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

tools=$(cd tools && ls *_main.cpp | sed 's/_main\.cpp$//; s/_/-/g; s/^/bin\/quelm-/')
# A manual page for the door and for every tool.
man_pages=$(printf '%s\n' bin/quelm $tools | sed 's|^bin/|share/man/man1/|; s/$/.1.gz/')
# The program's package, quelm.
expected_program="bin/
bin/quelm -> ../lib/quelm/quelm
$tools
lib/
lib/quelm/
lib/quelm/quelm
share/
share/doc/
share/doc/quelm/
share/doc/quelm/README.md
share/doc/quelm/changelog.gz
share/doc/quelm/copyright
share/man/
share/man/man1/
$man_pages"
if [ -d docs ]; then
  expected_program="$expected_program
share/doc/quelm/docs/
$(cd docs && find . -mindepth 1 -not -path './man' -not -path './man/*' -not -path './framework.md' | sed 's|^\./||' | sort | while read -r f; do
    if [ -d "$f" ]; then echo "share/doc/quelm/docs/$f/"; else echo "share/doc/quelm/docs/$f"; fi
  done)"
fi
expected_program=$(printf '%s\n' "$expected_program" | sort)
# The framework's, quelm-dev: every header of include/quelm/, the static
# libraries, the CMake package and pkg-config file, the guide and the
# example doors' sources.
headers=$(cd include && find quelm | sort | while read -r f; do
  if [ -d "$f" ]; then echo "include/$f/"; else echo "include/$f"; fi
done)
# The libraries' folder is the architecture's, where the system has one.
arch=$(c++ -print-multiarch 2>/dev/null || true)
libs=lib${arch:+/$arch}
expected_dev=$(printf '%s\n' "include/
$headers
lib/
${arch:+$libs/
}$libs/cmake/
$libs/cmake/Quelm/
$libs/cmake/Quelm/QuelmConfig.cmake
$libs/cmake/Quelm/QuelmConfigVersion.cmake
$libs/cmake/Quelm/QuelmTargets-relwithdebinfo.cmake
$libs/cmake/Quelm/QuelmTargets.cmake
$libs/libquelm_api.a
$libs/libquelm_door.a
$libs/libquelm_platform.a
$libs/pkgconfig/
$libs/pkgconfig/quelm.pc
share/
share/doc/
share/doc/quelm-dev/
share/doc/quelm-dev/changelog.gz
share/doc/quelm-dev/copyright
share/doc/quelm-dev/examples/
$(cd examples && find . -mindepth 1 | sed 's|^\./||' | sort | while read -r f; do
  if [ -d "$f" ]; then echo "share/doc/quelm-dev/examples/$f/"; else echo "share/doc/quelm-dev/examples/$f"; fi
done)
share/doc/quelm-dev/framework.md" | sort)
# `cmake --install` puts both in place.
expected=$(printf '%s\n%s\n' "$expected_program" "$expected_dev" | sort -u)

fail() { echo "package check: $1" >&2; exit 1; }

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

# The hello door as the guide builds it, from the copy of its source the
# packages install, against a prefix (none: the system's): its three lines
# of CMake, and the same file with pkg-config alone. A file of the version
# header's figures must give the version the programs give.
build_door() {
  local where=$1 door
  door=$(mktemp -d)
  local hello=${where:-/usr}/share/doc/quelm-dev/examples/hello
  local pc_folder=${where:-/usr}/$libs/pkgconfig
  printf '%s\n' '#include <cstdio>' '#include <quelm/version.h>' \
    'int main() { std::printf("%d.%d.%d %s\n", QUELM_VERSION_MAJOR, QUELM_VERSION_MINOR, QUELM_VERSION_PATCH, QUELM_VERSION_STRING); }' \
    >"$door/version.cpp"
  local failure=""
  if ! cmake -S "$hello" -B "$door/hello" ${where:+-DCMAKE_PREFIX_PATH="$where"} >"$door/log" 2>&1 ||
    ! cmake --build "$door/hello" >>"$door/log" 2>&1 || [ ! -x "$door/hello/hello" ]; then
    failure="the hello door's three lines of CMake do not build it against ${where:-/usr}"
  elif ! c++ -o "$door/hello_by_pkg_config" "$hello/hello.cpp" \
    $(PKG_CONFIG_LIBDIR=$pc_folder pkg-config --cflags --libs quelm) >>"$door/log" 2>&1 ||
    ! c++ -o "$door/version" "$door/version.cpp" $(PKG_CONFIG_LIBDIR=$pc_folder pkg-config --cflags quelm) >>"$door/log" 2>&1; then
    failure="the hello door does not build with pkg-config --cflags --libs quelm from $pc_folder"
  elif [ "$("$door/version")" != "$version $version" ]; then
    failure="quelm/version.h in ${where:-/usr} gives $("$door/version"), the programs $version"
  fi
  [ -z "$failure" ] || cat "$door/log" >&2
  rm -rf "$door"
  [ -z "$failure" ] || fail "$failure"
}
build_door "$prefix"

rm -f "$build"/quelm_*.deb "$build"/quelm-dev_*.deb
(cd "$build" && cpack >/dev/null 2>&1) || fail "cpack failed"
deb=$(ls "$build"/quelm_*.deb)
dev_deb=$(ls "$build"/quelm-dev_*.deb)
package_contents() {
  dpkg-deb -c "$1" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' \
    | sed 's|^\./usr/||' | grep -v '^\./$' | grep -v '^$' | sort
}
contents=$(package_contents "$deb")
[ "$contents" = "$expected_program" ] || fail "the package quelm holds:
$contents
expected under /usr:
$expected_program"
contents=$(package_contents "$dev_deb")
[ "$contents" = "$expected_dev" ] || fail "the package quelm-dev holds:
$contents
expected under /usr:
$expected_dev"
dpkg-deb -f "$dev_deb" Depends | grep -qx "quelm (= $(dpkg-deb -f "$deb" Version))" ||
  fail "quelm-dev depends on $(dpkg-deb -f "$dev_deb" Depends), not on quelm of its own version"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "the package names no libc dependency"
dpkg-deb -f "$deb" Depends | grep -q adduser || fail "the package does not depend on adduser (its postinst adds a group)"
for script in postinst postrm; do
  dpkg-deb -I "$deb" "$script" >/dev/null 2>&1 || fail "the package has no $script"
done
changelog_version=$(gzip -dc "$prefix/share/doc/quelm/changelog.gz" | sed -n '1s/^quelm (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$(dpkg-deb -f "$deb" Version)" ] ||
  fail "packaging/debian/changelog's newest entry is $changelog_version, the package $(dpkg-deb -f "$deb" Version)"

# Lintian is needed here alone, so it is installed here, not with the build's packages.
bash scripts/install-deps.sh lintian
for package in "$deb" "$dev_deb"; do
  lint_status=0
  lint=$(lintian --fail-on error "$package" 2>&1) || lint_status=$?
  lint=$(printf '%s\n' "$lint" | grep -v 'running with root privileges' || true)
  [ -z "$lint" ] || printf '%s\n' "$lint" | sed 's/^/lintian: /'
  [ "$lint_status" -eq 0 ] || fail "lintian found errors in $(basename "$package")"
done
echo "program alone, installed and packaged: $(basename "$deb") holds $(printf '%s\n' "$expected_program" | grep -vc '/$') files, $(basename "$dev_deb") $(printf '%s\n' "$expected_dev" | grep -vc '/$'); the hello door built against the installed folder with CMake and with pkg-config"

# The package on this machine, as a sysop sets it up.
if [ "$(id -u)" -ne 0 ]; then
  echo "package check: not root, so the package is not installed on this machine (run as root to check that too)"
  exit 0
fi
for package in quelm quelm-dev; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed || [ -e /var/lib/quelm ]; then
    echo "package check: $package is installed on this machine (or /var/lib/quelm is there): the install is not checked, so as to leave them alone"
    exit 0
  fi
done

installed_here=false
bbs_root=$(mktemp -d)
cleanup() {
  if $installed_here; then
    dpkg -P quelm-dev quelm >/dev/null 2>&1 || true
  fi
  rm -rf "$prefix" "$bbs_root"
}
trap cleanup EXIT

installed_here=true
dpkg -i "$deb" "$dev_deb" >/dev/null || fail "dpkg -i $deb $dev_deb failed"
data=/var/lib/quelm
gid=$(getent group quelm | cut -d: -f3) || fail "the package made no group quelm"
[ "$(stat -c '%U:%G %a' "$data")" = "root:quelm 2775" ] ||
  fail "$data is $(stat -c '%U:%G %a' "$data"), not root:quelm 2775 (group-writable, set-group-ID)"
[ "$(stat -c '%U:%G %a' /usr/lib/quelm)" = "root:root 755" ] ||
  fail "/usr/lib/quelm is $(stat -c '%U:%G %a' /usr/lib/quelm), not root:root 755"

# A BBS folder that belongs to the BBS's user (here: nobody), as a real one does.
chmod 755 "$bbs_root"
bbs=$bbs_root/bbs
/usr/bin/quelm-demo-bbs "$bbs" --remote --plain >/dev/null
chown -R nobody:nogroup "$bbs"
member=(setpriv --reuid=nobody --regid=nogroup --groups="$gid")

# Runs the installed door as the BBS does, with the caller on standard input
# (a FIFO kept open until the door ends) typing a new line, its colour and
# EXIT; the command before the door is who runs it.
add_line() {
  local text=$1
  shift
  local keys=$bbs_root/keys
  rm -f "$keys"
  mkfifo -m 0666 "$keys"
  local status=0
  (cd "$bbs" && RA="$bbs" FOSSIL_COM1=stdio DOOR_CONSOLE=none timeout 60 "$@" /usr/bin/quelm <"$keys" >/dev/null 2>&1) &
  local door=$!
  exec 3<>"$keys"  # read-write: opening it never waits for the door
  printf '\033[D\r%s\r3\r\r' "$text" >&3
  wait "$door" || status=$?
  exec 3>&-
  [ "$status" -eq 0 ] || fail "the door run by ${*:-root} ended with exit code $status; the BBS log says: $(cat "$bbs"/*.LOG 2>/dev/null)"
}
add_line "first, as root" env
add_line "then, as a member of quelm" "${member[@]}"
expected_wall=$(printf '3:first, as root\r\n3:then, as a member of quelm\r\n')
[ "$(cat "$data/QUELM.DAT")" = "$expected_wall" ] || fail "the wall in $data holds:
$(cat -A "$data/QUELM.DAT")"
for folder in /usr/lib/quelm /usr/bin; do
  if "${member[@]}" test -w "$folder" || "${member[@]}" test -w /usr/lib/quelm/quelm; then
    fail "$folder or the program in it is writable for a member of quelm"
  fi
done
[ ! -e /usr/lib/quelm/QUELM.DAT ] || fail "the door wrote its wall into the program's folder"

build_door ""

dpkg -r quelm-dev quelm >/dev/null || fail "dpkg -r quelm-dev quelm failed"
[ ! -e /usr/lib/quelm/quelm ] || fail "dpkg -r left the program in place"
[ "$(cat "$data/QUELM.DAT" 2>/dev/null)" = "$expected_wall" ] || fail "dpkg -r did not keep the wall in $data"
# quelm-dev, with no maintainer scripts, is gone with dpkg -r.
dpkg -P quelm >/dev/null || fail "dpkg -P quelm failed"
installed_here=false
[ ! -e "$data" ] || fail "dpkg -P left $data"
echo "packages installed here: a first run as root, then a member of quelm added a line; the hello door built against /usr; remove kept $data, purge removed it"
