#!/usr/bin/env bash
# Builds Quelm as sysops run it and prints every benchmark's figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" >/dev/null
echo "machine: $(nproc) cores"
for bench in build/release/bench/*_bench; do
  echo "== $(basename "$bench")"
  "$bench" </dev/null
done
