#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, end-to-end tests, the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the fuzz targets for a bounded time.
#
# One line for each stage, with its result and time. The first stage that
# fails shows its output (for the tests, that of each failing test in full)
# and ends the run with status 1; the last line says whether all passed. The
# whole output of every stage is kept in build-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"

# What ctest prints for a test that passed says nothing a reader needs, and
# it pads every test's name with dots to the longest one.
ctest_failures() {
  grep -Ev '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$1" |
    sed -E '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /s/ \.{2,} */ /'
}

# A compiler's messages, without the progress lines between them.
build_errors() { grep -Ev '^\[ *[0-9]+%\] ' "$1"; }

# stage NAME SHOW-ON-FAILURE COMMAND...: runs COMMAND with its output in
# build-logs/NAME.log and no standard input (CI has none). SHOW-ON-FAILURE
# prints what a reader needs of the log when COMMAND fails.
stage() {
  local name=$1 show=$2
  shift 2
  local log="$logs/${name// /_}.log" start=$SECONDS status=0
  "$@" </dev/null >"$log" 2>&1 || status=$?
  local took=$((SECONDS - start))
  if [ "$status" -ne 0 ]; then
    echo "FAILED  $name (${took} s, status $status)"
    "$show" "$log"
    echo "FAILED: $name; not all tests passed (whole output in $log)"
    exit 1
  fi
  echo "ok      $name (${took} s)$(summary "$name" "$log")"
}

# A few words from the log of a stage that passed: how many tests ran.
summary() {
  case $1 in
    tests) sed -nE 's/^100% tests passed, 0 tests failed out of ([0-9]+)$/: \1 passed/p' "$2" |
      tr -d '\n'
      grep -c -- '\*\*\*Skipped' "$2" | sed -E '/^0$/d; s/(.*)/, \1 skipped/' | tr -d '\n' ;;
    "asan tests") sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\.$/: \1 passed/p' "$2" | tr -d '\n' ;;
    fuzz*) grep -E '^Done [0-9]+ runs' "$2" | tail -n 1 | sed -E 's/^Done ([0-9]+) runs.*/: \1 runs/' |
      tr -d '\n' ;;
  esac
}

whole() { cat "$1"; }

# Layout is clang-format's (.clang-format): a file it would change fails the run.
format_check() {
  find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run --Werror
}

fuzz() {
  local fuzzer=$1 name=$2
  local corpus=tests/fuzz/corpus/$name scratch status=0
  scratch=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$scratch"/
  "$fuzzer" -max_total_time=40 -print_final_stats=0 "$scratch" || status=$?
  rm -rf "$scratch"
  return "$status"
}

stage dependencies whole scripts/install-deps.sh
stage layout whole format_check
stage configure whole cmake -S . -B build -DVORTIM_WERROR=ON
stage build build_errors cmake --build build -j "$jobs"
stage tests ctest_failures ctest --test-dir build --output-on-failure -j "$jobs"

stage "asan configure" whole cmake -S . -B build-asan -DVORTIM_SANITIZE=ON -DVORTIM_WERROR=ON
stage "asan build" build_errors cmake --build build-asan -j "$jobs" --target vortim_tests
stage "asan tests" whole env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  build-asan/tests/vortim_tests --gtest_brief=1

if command -v clang++ >/dev/null; then
  stage "fuzz configure" whole cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ \
    -DVORTIM_FUZZ=ON -DVORTIM_TESTS=OFF
  stage "fuzz build" build_errors cmake --build build-fuzz -j "$jobs" --target fuzz_key_decoder \
    fuzz_number_syntax fuzz_record_reader fuzz_line_editor fuzz_channels fuzz_exchange
  for fuzzer in build-fuzz/tests/fuzz/fuzz_*; do
    name=$(basename "$fuzzer" | sed 's/^fuzz_//')
    stage "fuzz $name" whole fuzz "$fuzzer" "$name"
  done
fi
echo "all tests passed"
