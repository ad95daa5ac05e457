#!/usr/bin/env bash
# Runs the fuzz targets for longer than the test command does, on all cores.
# Each target starts from its kept corpus (tests/fuzz/corpus/TARGET) and its
# seeds (tests/fuzz/seeds/TARGET: real files such as the demo BBS's drop
# files, a wall, ANSI art); what the run finds is merged back into the kept
# corpus, minimised, so the next run (and scripts/test.sh) starts from it.
#
#   scripts/fuzz.sh [-j JOBS] [SECONDS] [TARGET...]
#
# SECONDS is the time each target runs (default 600). JOBS is how many
# processes run at once (default: every core): the targets run side by side,
# and when there are more cores than targets each target gets several
# workers. A crash, a leak or a hang stops that target; the input that did
# it is kept in build/fuzz/crashes/TARGET/ and the script ends with status 1
# once every target has run. Logs are in build/fuzz/runs/. Each target's
# line gives the inputs it ran per second (all its workers together, and
# per worker), and a table at the end gives them for every target against
# the goal of 1,000 inputs a second per worker, so a target that explores
# slowly shows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=$(nproc)
if [ "${1:-}" = "-j" ]; then
  jobs=$2
  shift 2
fi
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cd tests/fuzz && ls *_fuzz.cpp | sed 's/\.cpp$//')
fi

bash scripts/install-deps.sh
CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELM_SANITIZE=ON \
  -DQUELM_FUZZ=ON -DQUELM_TESTS=ON >/dev/null
cmake --build build/fuzz -j"$jobs" --target "${targets[@]}" >/dev/null

# Workers per target, and how many targets run at once.
workers=$(( jobs / ${#targets[@]} ))
[ "$workers" -lt 1 ] && workers=1
at_once=$(( jobs / workers ))

mkdir -p build/fuzz/runs
# A single input that takes this long is a hang.
input_timeout=25
# What each target should run, per worker, under the sanitizers.
goal_rate=1000
rm -f build/fuzz/runs/*.rate

run_target() {
  local target=$1
  local binary="$root/build/fuzz/tests/$target"
  local kept="$root/tests/fuzz/corpus/$target"
  local seeds="$root/tests/fuzz/seeds/$target"
  local work="$root/build/fuzz/work/$target"
  local crashes="$root/build/fuzz/crashes/$target"
  local log="$root/build/fuzz/runs/$target.log"
  mkdir -p "$kept" "$seeds" "$crashes"
  rm -rf "$work"
  mkdir -p "$work"
  cp -r "$kept/." "$work/"
  local parallel=()
  [ "$workers" -gt 1 ] && parallel=(-fork="$workers")
  local status=0
  # Slow inputs get less of the fuzzer's time (an input that repeats an
  # AVATAR pattern inside a pattern writes thousands of characters before
  # its caller hangs up): the same inputs are run and checked, the fast
  # ones more often.
  "$binary" "${parallel[@]}" -entropic_scale_per_exec_time=1 -max_total_time="$seconds" \
    -timeout="$input_timeout" -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "$seeds" \
    </dev/null >"$log" 2>&1 || status=$?
  # Minimise into a fresh folder: the seeds go in first, so only inputs that
  # reach beyond them are kept, and are taken out again afterwards.
  local merged="$root/build/fuzz/work/$target.merged"
  rm -rf "$merged"
  mkdir -p "$merged"
  cp -r "$seeds/." "$merged/"
  if "$binary" -merge=1 -timeout="$input_timeout" -artifact_prefix="$crashes/" "$merged" "$kept" "$work" </dev/null >>"$log" 2>&1; then
    (cd "$seeds" && find . -type f -exec rm -f "$merged/{}" \;)
    rm -rf "$kept"
    mv "$merged" "$kept"
  fi
  local summary
  summary=$(grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -n 1 || true)
  local runs
  # One process prints its final count; with workers (-fork) the parent
  # prints a running total at the start of each status line.
  runs=$(awk '/stat::number_of_executed_units/ {s += $2; found = 1}
    /^#[0-9]+: cov:/ {total = substr($1, 2) + 0}
    END {print found ? s : total + 0}' "$log")
  local per_worker
  per_worker=$(awk -v runs="$runs" -v seconds="$seconds" -v workers="$workers" \
    'BEGIN {printf "%.0f", runs / seconds / workers}')
  local outcome=ok
  [ "$status" -ne 0 ] && outcome=FAILED
  echo "$target $runs $per_worker $outcome" >"$root/build/fuzz/runs/$target.rate"
  if [ "$status" -ne 0 ]; then
    echo "-- $target: FAILED (status $status), see $log and $crashes"
    return 1
  fi
  local rate
  rate=$(awk -v runs="$runs" -v seconds="$seconds" -v workers="$workers" \
    'BEGIN {printf "%.0f inputs/s, %.0f per worker", runs / seconds, runs / seconds / workers}')
  echo "-- $target: ${seconds}s, $runs runs ($rate), corpus $(ls "$kept" | wc -l) files; $summary"
}

# One row per target: its runs and inputs a second per worker, and whether
# that meets the goal.
print_rates() {
  echo "== inputs per second per worker (goal: at least $goal_rate under the sanitizers)"
  printf '%-24s %12s %14s  %s\n' target runs inputs/s goal
  sort -k3,3n build/fuzz/runs/*.rate 2>/dev/null | while read -r name runs rate outcome; do
    local verdict=met
    [ "$rate" -lt "$goal_rate" ] && verdict="below $goal_rate"
    [ "$outcome" != ok ] && verdict="$verdict, $outcome"
    printf '%-24s %12s %14s  %s\n' "$name" "$runs" "$rate" "$verdict"
  done
}

echo "== fuzzing ${#targets[@]} targets for ${seconds}s each, $at_once at a time, $workers worker(s) each"
failed=0
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$at_once" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
print_rates
du -sh tests/fuzz/corpus
[ "$failed" -eq 0 ] || { echo "== a fuzz target failed"; exit 1; }
echo "== no fuzz target failed"
