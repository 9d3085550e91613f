#!/usr/bin/env bash
# Installs what is missing, builds the programs (not the test suite) into
# build/ and starts the game's program. Arguments are passed to it.
#   JOBS  build jobs (default: all processors)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"${JOBS:-$(nproc)}" --target vesperhollow vesperhollow-testbench
exec build/bin/vesperhollow "$@"
