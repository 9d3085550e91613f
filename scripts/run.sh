#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts the program.
# Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
if [ -x build/bin/vesperhollow ]; then
  exec build/bin/vesperhollow "$@"
fi
echo "build/bin/vesperhollow is not built yet; the machine library and tests are in build/."
