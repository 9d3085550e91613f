#!/usr/bin/env bash
# Frames per second of the testbench on one ROM, in benchmark mode and as a
# plain headless run, for the DMG and the CGB model.
#   bench/run_bench.sh [testbench] [rom]      (FRAMES=3600 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="${1:-build/bin/vesperhollow-testbench}"
ROM="${2:-../shared/roms/blargg/cpu_instrs/individual/01-special.gb}"
FRAMES="${FRAMES:-3600}"
LOG="$(mktemp)"
trap 'rm -f "$LOG"' EXIT

printf '%-6s %-12s %8s %10s %10s\n' model mode frames seconds fps
for model in dmg cgb; do
  for mode in --benchmark --headless; do
    start=$(date +%s.%N)
    if ! timeout 300 "$BIN" --rom "$ROM" --model "$model" "$mode" --limit-frames "$FRAMES" \
         --report-performance-counters >"$LOG" 2>&1; then
      echo "run failed: $model $mode" >&2
      tail -5 "$LOG" >&2
      exit 1
    fi
    end=$(date +%s.%N)
    grep -q "\[LIMIT\] Reached frame limit $FRAMES" "$LOG" || { echo "no frame-limit line: $model $mode" >&2; exit 1; }
    awk -v m="$model" -v mode="${mode#--}" -v f="$FRAMES" -v s="$start" -v e="$end" \
      'BEGIN { t = e - s; printf "%-6s %-12s %8d %10.3f %10.1f\n", m, mode, f, t, f / t }'
    [ "$mode" = --benchmark ] && grep -v '^\[ROM Loader\]\|^Frame limit' "$LOG" | sed 's/^/    /' || true
  done
done
