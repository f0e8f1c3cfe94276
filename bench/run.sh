#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench) and prints the table of
# bench/run.py: the program against the tools a user would pick instead, on
# the same data, in one run. Arguments go to bench/run.py (--runs, --sizes,
# --only, --work). Installs what only the benchmarks need, as the tests'
# script does.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
packages=(libbenchmark-dev recutils mawk coreutils linux-perf)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build=${VORTIM_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORTIM_BENCH=ON -DVORTIM_TESTS=OFF \
  -DVORTIM_WERROR=ON >/dev/null
cmake --build "$build" -j "${VORTIM_BENCH_JOBS:-2}"
# Debian's python3, which has pyte.
exec /usr/bin/python3 bench/run.py --build "$build" "$@"
