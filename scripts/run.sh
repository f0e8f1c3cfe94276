#!/usr/bin/env bash
# Builds the program and starts it on its default drive C.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-run -DVORTIM_TESTS=OFF >/dev/null
cmake --build build-run -j "$(nproc)" --target vortim vortim-command
exec build-run/vortim
