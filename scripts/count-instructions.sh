#!/usr/bin/env bash
# Counts the instructions the output pipeline takes per MiB of ANSI art: the
# figure that does not vary from run to run as the rates do. Runs
# bench/pipeline_bench's WriteLine measurement (50 runs of the art) under
# callgrind and divides the headless child's count for them by 50.
#
#   scripts/count-instructions.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if ! command -v valgrind >/dev/null; then
  echo "count-instructions: valgrind is not installed (apt-get install valgrind)" >&2
  exit 1
fi
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j4 --target pipeline_bench >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$out" && valgrind --tool=callgrind --callgrind-out-file="$out/run.%p" \
  "$root/build/release/bench/pipeline_bench" WriteLine </dev/null >/dev/null 2>&1)
# The bench runs the headless child first, and each process writes its
# file as it ends: the headless child's is the oldest.
headless=$(cd "$out" && ls -1tr run.* | head -1)
callgrind_annotate --inclusive=yes "$out/$headless" 2>/dev/null |
  grep -m1 "RunBenchmarks.*lambda()#1}>::_M_invoke" |
  awk '{ gsub(",", "", $1); printf "the pipeline, headless: %.1f million instructions per MiB of ANSI art\n", $1 / 50 / 1e6 }'
