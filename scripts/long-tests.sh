#!/usr/bin/env bash
# The long forms of the reliability tests, after scripts/test.sh has built
# everything: 300 kills of the crash loop, 100 of the rewrite crash test,
# 10,000 keyboard storm sessions, and ten minutes of each fuzz target.
# Prints the figures for the reliability section of doc/HACKING.md.
set -euo pipefail
cd "$(dirname "$0")/.."
python=/usr/bin/python3
minutes=${VORTIM_FUZZ_MINUTES:-10}

$python tests/e2e/crash_loop.py build/vortim 300 1
$python tests/e2e/crash_test.py build/vortim 100 1
VORTIM_STORM_SESSIONS=10000 build/tests/vortim_tests --gtest_filter='KeyboardStorm.*'
build/tests/vortim_tests --gtest_filter='ScratchFaults.*:FaultSweep.*:InterpreterFaults.*'
for fuzzer in build-fuzz/tests/fuzz/fuzz_*; do
  name=$(basename "$fuzzer" | sed 's/^fuzz_//')
  scratch=$(mktemp -d)
  cp -r "tests/fuzz/corpus/$name"/. "$scratch"/ 2>/dev/null || true
  echo "fuzzing $name for $minutes minutes"
  "$fuzzer" -max_total_time=$((minutes * 60)) -print_final_stats=1 "$scratch" 2>&1 |
    grep -E "stat::number_of_executed_units|Done" || true
  rm -rf "$scratch"
done
