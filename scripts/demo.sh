#!/usr/bin/env bash
# Builds the door and starts the wall in a demo session: a demo BBS is made
# on the spot in a temporary folder, and the door runs in this terminal.
# Needs only a compiler, CMake and make (installed when missing); the
# tests' packages are not needed.
#
#   scripts/demo.sh                 a local session: you are the caller at the local keyboard
#   scripts/demo.sh --remote        wait for a telnet caller on 127.0.0.1:2323,
#                                   then: telnet 127.0.0.1 2323 in another terminal
#   scripts/demo.sh --remote-utf8   the same, for a telnet client in a terminal
#                                   that speaks UTF-8 (the line ends in ,utf8)
#   --port N                        with either: listen on port N instead of 2323
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

usage() {
  echo "usage: scripts/demo.sh [--remote | --remote-utf8] [--port N]" >&2
  exit 2
}

mode=local
utf8=""
port=2323
while [ $# -gt 0 ]; do
  case "$1" in
    --remote) mode=remote ;;
    --remote-utf8) mode=remote; utf8=",utf8" ;;
    --port)
      [ $# -ge 2 ] || usage
      port=$2
      shift
      ;;
    *) usage ;;
  esac
  shift
done
if ! [[ $port =~ ^[0-9]+$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "demo: --port takes a port number from 1 to 65535, not '$port'" >&2
  exit 2
fi
host=127.0.0.1

echo "building the door..."
bash scripts/install-deps.sh build
# Its own build folder, with the program and its tools alone.
build=build/demo
log=$build/build.log
mkdir -p "$build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELM_TESTS=OFF &&
       cmake --build "$build" -j"$(nproc)" --target quelm quelm-demo-bbs; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "demo: the build failed; all of its output is in $root/$log" >&2
  exit 1
fi

demo=${QUELM_DEMO_DIR:-$(mktemp -d /tmp/quelm-demo-XXXXXX)}
# The door lives in its own folder, and keeps the wall there.
mkdir -p "$demo/doors/quelm"
cp "$build/quelm" "$demo/doors/quelm/quelm"
export QUELM_DATA="$demo/doors/quelm"
if [ "$mode" = remote ]; then
  # Something that answers on the port already holds it.
  if (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; then
    echo "demo: port $port on $host is taken by another program; choose another with --port N" >&2
    exit 1
  fi
  "$build/quelm-demo-bbs" "$demo" --remote >/dev/null
  export FOSSIL_COM1="listen:$host:$port,telnet$utf8"
  echo "Waiting for a caller: telnet $host $port"
  echo "(Ctrl-C stops the waiting; once the caller is on, EXIT at the menu or Alt-Q here ends the door.)"
else
  "$build/quelm-demo-bbs" "$demo" >/dev/null
  echo "EXIT at the menu (or Alt-Q) ends the door; Ctrl-C is an ordinary key to it."
fi
export RA="$demo"
cd "$demo"
# What the door says on its standard error while its screen holds the
# terminal would be lost under the screen: it is kept, and shown after.
messages=$demo/door-messages.txt
status=0
"$demo/doors/quelm/quelm" 2>"$messages" || status=$?
if [ -s "$messages" ]; then
  echo "The door said:"
  sed 's/^/  /' "$messages"
fi
echo "The door ended with exit code $status. The wall is in $demo/doors/quelm/QUELM.DAT; its log in $demo/RA.LOG."
exit "$status"
