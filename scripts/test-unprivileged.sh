#!/usr/bin/env bash
# Runs once more, as an unprivileged user (nobody, through setpriv), the
# tests of a build that skipped when they ran as root: the ones about file
# permissions, which root passes by. The test command runs it after the
# release build's tests; by hand, as root, after a ctest run of that build
# that wrote its results (ctest --output-junit ctest-results.xml):
#
#   scripts/test-unprivileged.sh [BUILD]      (default build/release)
#
# Fails when one of them fails; one that skips unprivileged too is named.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

if [ "$(id -u)" -ne 0 ]; then
  echo "unprivileged tests: not root, so every test ran unprivileged already"
  exit 0
fi
results=$build/ctest-results.xml
[ -r "$results" ] || { echo "unprivileged tests: no $results (run ctest --test-dir $build --output-junit ctest-results.xml first)" >&2; exit 1; }

# Each skipped test's command and folder, one line each, tab-separated: the
# folder, then the command's words.
plan=$(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
import xml.etree.ElementTree as tree
skipped = {case.get("name") for case in tree.parse(sys.argv[1]).iter("testcase")
           if case.find("skipped") is not None}
for test in json.load(sys.stdin)["tests"]:
    if test["name"] not in skipped:
        continue
    folder = next((p["value"] for p in test.get("properties", []) if p["name"] == "WORKING_DIRECTORY"), "/")
    print("\t".join([test["name"], folder] + test["command"]))
' "$results")

if [ -z "$plan" ]; then
  echo "unprivileged tests: none skipped as root"
  exit 0
fi
failed=0
ran=0
while IFS=$'\t' read -r -a words; do
  name=${words[0]}
  folder=${words[1]}
  if ! setpriv --reuid=nobody --regid=nogroup --clear-groups -- test -x "${words[2]}"; then
    echo "unprivileged tests: nobody cannot run ${words[2]}; every folder on the way to it must be open to others (chmod o+rx)" >&2
    exit 1
  fi
  output=$(cd "$folder" && setpriv --reuid=nobody --regid=nogroup --clear-groups -- env TMPDIR=/tmp "${words[@]:2}" </dev/null 2>&1) ||
    { echo "-- $name: FAILED unprivileged"; printf '%s\n' "$output" | tail -n 40; failed=$((failed + 1)); continue; }
  if grep -q '\[  SKIPPED \]' <<<"$output"; then
    echo "-- $name: skipped unprivileged too: $(grep -m1 -A1 'Skipped' <<<"$output" | tail -n 1)"
  else
    echo "-- $name: passed unprivileged"
    ran=$((ran + 1))
  fi
done <<<"$plan"
[ "$failed" -eq 0 ] || { echo "unprivileged tests: $failed failed" >&2; exit 1; }
echo "unprivileged tests: $ran passed as nobody"
