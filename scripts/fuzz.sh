#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each over
# its saved corpus (fuzz/corpus/<target>) and then for a bounded time under
# AddressSanitizer and UndefinedBehaviorSanitizer. New inputs go to a
# scratch folder, never into the repository.
#   FUZZ_SECONDS   seconds per target (default 60); a long run is one command
#   FUZZ_TARGETS   targets to run (default: all in the list below)
#   FUZZ_PARALLEL  targets run at the same time (default 1)
#   FUZZ_JOBS      build jobs (default 8)
set -euo pipefail
cd "$(dirname "$0")/.."

# One name per target: fuzz/<name>_fuzz.cpp, corpus in fuzz/corpus/<name>.
all_targets=(savestate rtc_file data_mod config input_script input_record runtime_prefs
  png_decode ogg_vorbis wav_file music_ini music_time)

seconds="${FUZZ_SECONDS:-60}"
parallel="${FUZZ_PARALLEL:-1}"
read -r -a targets <<<"${FUZZ_TARGETS:-${all_targets[*]}}"
if [ "${#targets[@]}" -eq 0 ]; then
  echo "fuzz: no targets named" >&2
  exit 1
fi
# A name that is no target fails the run before anything is built.
for target in "${targets[@]}"; do
  known=0
  for t in "${all_targets[@]}"; do [ "${t}" = "${target}" ] && known=1; done
  if [ "${known}" -ne 1 ] || [ ! -f "fuzz/${target}_fuzz.cpp" ]; then
    echo "fuzz: no such target: ${target} (targets: ${all_targets[*]})" >&2
    exit 1
  fi
done
cmake -S fuzz -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"${FUZZ_JOBS:-8}"

scratch="$(mktemp -d)"
# The targets' own files (their readers take paths, their writers sync) go
# to a memory file system where there is one: the same code, no disk waits.
files=""
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  files="$(mktemp -d /dev/shm/vesper-fuzz-XXXXXX)"
fi
trap 'rm -rf "$scratch" ${files:+"$files"}' EXIT
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Extra environment of a target's run: seeds made fresh, because a valid
# state is too large to keep in the repository and media files are never
# kept there.
target_env() {
  case "$1" in
    savestate) echo "VESPER_FUZZ_SEED=$2/valid.state" ;;
    png_decode) echo "VESPER_FUZZ_SEED=$2/valid.png" ;;
    wav_file) echo "VESPER_FUZZ_SEED=$2/valid.wav" ;;
    ogg_vorbis)
      head -c 16000 /dev/urandom >"$2/noise.raw"
      oggenc -Q -r -R 22050 -C 1 -B 16 -c LOOPSTART=1000 -c LOOPLENGTH=2000 -o "$2/valid.ogg" "$2/noise.raw"
      rm -f "$2/noise.raw"
      echo "VESPER_FUZZ_NONE=1" ;;
    *) echo "VESPER_FUZZ_NONE=1" ;;
  esac
}

run_target() {
  local target="$1" work="${scratch}/$1" status=0
  mkdir -p "${work}" "${scratch}/artifacts-${target}"
  local corpus=()
  if [ -d "fuzz/corpus/${target}" ]; then corpus=("fuzz/corpus/${target}"); fi
  env ${files:+TMPDIR="$files"} "$(target_env "${target}" "${work}")" ./build-fuzz/"${target}_fuzz" \
    -max_total_time="${seconds}" -timeout=20 -rss_limit_mb=4096 -max_len=262144 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="${scratch}/artifacts-${target}/" \
    "${work}" "${corpus[@]}" >"${scratch}/${target}.log" 2>&1 || status=$?
  echo "${status}" >"${scratch}/${target}.status"
  # Each target's figures go to a file of its own and are printed in order
  # once all have finished, so runs side by side never mix their lines.
  {
    echo "=== fuzz: ${target} (${seconds} s, exit ${status}) ==="
    grep -E "^(#[0-9]+.*DONE|Done|stat::number_of_executed_units|stat::average_exec_per_sec|==|SUMMARY|INFO: seed corpus)" \
      "${scratch}/${target}.log" || true
  } >"${scratch}/${target}.summary"
}

running=0
for target in "${targets[@]}"; do
  run_target "${target}" &
  running=$((running + 1))
  if [ "${running}" -ge "${parallel}" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for target in "${targets[@]}"; do
  cat "${scratch}/${target}.summary" 2>/dev/null || echo "=== fuzz: ${target}: no summary ==="
done
for target in "${targets[@]}"; do
  status="$(cat "${scratch}/${target}.status" 2>/dev/null || echo missing)"
  if [ "${status}" != 0 ] || ! grep -qE "^Done [0-9]+ runs" "${scratch}/${target}.log" 2>/dev/null; then
    echo "fuzz: ${target} did not run to its end (exit ${status}); its log:" >&2
    tail -n 20 "${scratch}/${target}.log" >&2 2>/dev/null || true
    failed=1
  fi
  if ls "${scratch}/artifacts-${target}"/* >/dev/null 2>&1; then
    mkdir -p build-fuzz/artifacts
    cp "${scratch}/artifacts-${target}"/* build-fuzz/artifacts/
    echo "fuzz: ${target} found a failure; inputs kept in build-fuzz/artifacts/" >&2
    failed=1
  fi
done
[ "${failed}" -eq 0 ] || exit 1
echo "fuzz: all targets clean"
