#!/usr/bin/env bash
# Builds the program and starts it on its default drive C; its arguments go
# to the program (scripts/run.sh --where).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --build
cmake -S . -B build-run -DVORTIM_TESTS=OFF >/dev/null
cmake --build build-run -j "$(nproc)" --target vortim vortim-command
exec build-run/vortim "$@"
