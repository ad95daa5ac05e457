#!/usr/bin/env bash
# Builds Quelm and starts the wall in a local demo session: a demo BBS is
# made on the spot in a temporary folder, and the door runs in this
# terminal with you as the caller at the local keyboard.
#
#   scripts/demo.sh            a local session in this terminal
#   scripts/demo.sh --remote   wait for a telnet caller on 127.0.0.1:2323
#                              (then: telnet 127.0.0.1 2323)
#   scripts/demo.sh --remote-utf8
#                              the same, for a telnet client in a terminal
#                              that speaks UTF-8 (the line ends in ,utf8)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" --target quelm quelm-demo-bbs >/dev/null

demo=${QUELM_DEMO_DIR:-$(mktemp -d /tmp/quelm-demo-XXXXXX)}
mode=local
line="listen:127.0.0.1:2323,telnet"
case "${1:-}" in
  --remote) mode=remote ;;
  --remote-utf8) mode=remote; line="$line,utf8" ;;
esac

# The door lives in its own folder, where it keeps QUELM.DAT.
mkdir -p "$demo/doors/quelm"
cp build/release/quelm "$demo/doors/quelm/quelm"
if [ "$mode" = remote ]; then
  build/release/quelm-demo-bbs "$demo" --remote >/dev/null
  export FOSSIL_COM1="$line"
  echo "Waiting for a caller: telnet 127.0.0.1 2323"
else
  build/release/quelm-demo-bbs "$demo" >/dev/null
fi
export RA="$demo"
cd "$demo"
status=0
"$demo/doors/quelm/quelm" || status=$?
echo "The door ended with exit code $status. The wall is in $demo/doors/quelm/QUELM.DAT."
exit "$status"
