#!/usr/bin/env bash
# The whole test suite, twice: an optimised build in build/ and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/; then the
# tests of the audio thread under ThreadSanitizer (build-tsan/) and the fuzz
# targets.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
JOBS="$(nproc)"

run_suite() {
  local dir="$1"; shift
  cmake -S . -B "$dir" "$@" -DVESPER_WERROR=ON
  cmake --build "$dir" -j"$JOBS"
  ctest --test-dir "$dir" -j"$JOBS" --output-on-failure --timeout 1200
}

echo "=== optimised build (build/) ==="
run_suite build -DCMAKE_BUILD_TYPE=Release

echo "=== sanitizer build (build-asan/) ==="
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPER_SANITIZE=ON
./scripts/tsan.sh
# The fuzz targets side by side: each gets its full time, the run a third.
FUZZ_PARALLEL="${FUZZ_PARALLEL:-3}" ./scripts/fuzz.sh
