#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each over
# its saved corpus (fuzz/corpus/<target>) and then for a bounded time under
# AddressSanitizer and UndefinedBehaviorSanitizer. New inputs go to a
# scratch folder, never into the repository.
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_JOBS     build jobs (default 8)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
cmake -S fuzz -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"${FUZZ_JOBS:-8}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

for target in savestate rtc_file data_mod config input_script input_record runtime_prefs png_decode ogg_vorbis wav_file music_ini music_time; do
  echo "=== fuzz: ${target} (${seconds} s) ==="
  work="${scratch}/${target}"
  mkdir -p "${work}"
  seed=()
  case "${target}" in
    # A valid state is too large to keep in the repository, and media files
    # are never kept there: their seeds are made fresh.
    savestate) seed=(env "VESPER_FUZZ_SEED=${work}/valid.state") ;;
    png_decode) seed=(env "VESPER_FUZZ_SEED=${work}/valid.png") ;;
    wav_file) seed=(env "VESPER_FUZZ_SEED=${work}/valid.wav") ;;
    ogg_vorbis)
      head -c 16000 /dev/urandom > "${work}/noise.raw"
      oggenc -Q -r -R 22050 -C 1 -B 16 -c LOOPSTART=1000 -c LOOPLENGTH=2000 \
        -o "${work}/valid.ogg" "${work}/noise.raw"
      rm -f "${work}/noise.raw" ;;
  esac
  corpus=()
  if [ -d "fuzz/corpus/${target}" ]; then corpus=("fuzz/corpus/${target}"); fi
  "${seed[@]}" ./build-fuzz/"${target}_fuzz" \
    -max_total_time="${seconds}" -timeout=20 -rss_limit_mb=4096 -max_len=262144 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="${scratch}/" \
    "${work}" "${corpus[@]}" 2>&1 | grep -E "^(#[0-9]+.*DONE|Done|stat::number_of_executed_units|==|SUMMARY|INFO: seed corpus)" || true
  if ls "${scratch}"/crash-* "${scratch}"/timeout-* "${scratch}"/leak-* "${scratch}"/oom-* >/dev/null 2>&1; then
    mkdir -p build-fuzz/artifacts
    cp "${scratch}"/crash-* "${scratch}"/timeout-* "${scratch}"/leak-* "${scratch}"/oom-* build-fuzz/artifacts/ 2>/dev/null || true
    echo "fuzz: ${target} found a failure; inputs kept in build-fuzz/artifacts/" >&2
    exit 1
  fi
done
echo "fuzz: all targets clean"
