#!/usr/bin/env bash
# ThreadSanitizer build in build-tsan/ of the tests where SDL's audio thread
# meets the main thread, each run in a scratch working folder with
# XDG_DATA_HOME inside it. Only the listed programs are built.
#   TSAN_JOBS  build jobs (default 6)
set -euo pipefail
cd "$(dirname "$0")/.."

# One line per run: "<test program> [gtest filter]".
TSAN_RUNS=(
  "test_audio_output AudioRing.*:AudioDevice.*"
  # A windowed run with sound: dummy video, the disk audio driver, the music
  # pack mixed on the audio thread while the presenter switches tracks.
  "test_integration MusicPackDevice.*"
)

flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPER_WERROR=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null

targets=()
for run in "${TSAN_RUNS[@]}"; do targets+=("${run%% *}"); done
cmake --build build-tsan -j"${TSAN_JOBS:-6}" --target "${targets[@]}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
bin="$(pwd)/build-tsan/bin"
n=0
for run in "${TSAN_RUNS[@]}"; do
  program="${run%% *}"
  filter="*"
  [[ "$run" == *" "* ]] && filter="${run#* }"
  n=$((n + 1))
  work="${scratch}/${n}"
  mkdir -p "${work}/data"
  echo "=== tsan: ${program} ${filter} ==="
  (cd "${work}" && XDG_DATA_HOME="${work}/data" "${bin}/${program}" --gtest_filter="${filter}")
done
