#!/usr/bin/env bash
# Checks that no include goes up the layers, then builds Quelm and runs
# every test: once as built for sysops (and, run as root, the tests that
# skip for root once more as nobody), once built with clang, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, the program alone as a
# packager builds, installs and packages it (as root, also installed on
# this machine and removed again), and a short run of every fuzz target
# under libFuzzer: QUELM_FUZZ_SECONDS seconds each (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
fuzz_seconds=${QUELM_FUZZ_SECONDS:-20}

echo "== include order"
bash scripts/check-layers.sh

bash scripts/install-deps.sh

echo "== release build and tests"
# The tests explicitly: a cached QUELM_TESTS=OFF must never make this run none.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELM_TESTS=ON >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs" --output-junit ctest-results.xml </dev/null

echo "== the tests that skip as root, unprivileged"
bash scripts/test-unprivileged.sh build/release

echo "== clang build and tests"
CXX=clang++ cmake -S . -B build/clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELM_TESTS=ON >/dev/null
cmake --build build/clang -j"$jobs"
ctest --test-dir build/clang --output-on-failure -j"$jobs" </dev/null

echo "== sanitizer build and tests"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQUELM_SANITIZE=ON -DQUELM_TESTS=ON >/dev/null
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs" </dev/null

echo "== program alone, installed and packaged"
bash scripts/check-package.sh

echo "== fuzz targets (${fuzz_seconds}s each)"
CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELM_SANITIZE=ON \
  -DQUELM_FUZZ=ON -DQUELM_TESTS=ON >/dev/null
targets=$(cd tests/fuzz && ls *_fuzz.cpp 2>/dev/null | sed 's/\.cpp$//')
for target in $targets; do
  cmake --build build/fuzz -j"$jobs" --target "$target" >/dev/null
  corpus="$root/build/fuzz/corpus/$target"
  mkdir -p "$corpus"
  # Each run starts from the corpus that scripts/fuzz.sh keeps and the seeds.
  inputs=()
  for kept in "$root/tests/fuzz/corpus/$target" "$root/tests/fuzz/seeds/$target"; do
    [ -d "$kept" ] && inputs+=("$kept")
  done
  echo "-- $target"
  log="$root/build/fuzz/$target.log"
  if ! "$root/build/fuzz/tests/$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 \
      "$corpus" "${inputs[@]}" </dev/null >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz target $target failed"
    exit 1
  fi
  tail -n 1 "$log"
done
echo "== all tests passed"
