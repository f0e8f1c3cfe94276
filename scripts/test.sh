#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, end-to-end tests, the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/install-deps.sh

# Layout is clang-format's (.clang-format): a file it would change fails the run.
find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror

cmake -S . -B build -DVORTIM_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DVORTIM_SANITIZE=ON -DVORTIM_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs" --target vortim_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build-asan/tests/vortim_tests --gtest_brief=1

if command -v clang++ >/dev/null; then
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DVORTIM_FUZZ=ON -DVORTIM_TESTS=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_key_decoder fuzz_number_syntax fuzz_record_reader \
    fuzz_line_editor fuzz_channels
  for fuzzer in build-fuzz/tests/fuzz/fuzz_*; do
    name=$(basename "$fuzzer" | sed 's/^fuzz_//')
    corpus=tests/fuzz/corpus/$name
    scratch=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$scratch"/
    echo "fuzzing $name for 60 s"
    "$fuzzer" -max_total_time=60 -print_final_stats=0 "$scratch" 2>&1 | tail -n 2
    rm -rf "$scratch"
  done
fi
echo "all tests passed"
