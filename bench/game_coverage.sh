#!/usr/bin/env bash
# How much of a real game runs translated, and how fast, on one scripted play:
# for each translated program, the share of executed instructions that the
# interpreter ran (against the testbench's run of the same script, which
# interprets everything), the fallback sites by reason, and frames per
# second of the translated program and of the testbench (user + system
# time, best of BENCH_REPEAT runs, default 3).
#   bench/game_coverage.sh [<program>:<image>:<input script file>[:<model>]]...
# Default: the ucity program on ../shared/roms/games/ucity/ucity.gbc with
# bench/scripts/ucity_play.input on the CGB model. FRAMES=3600, MODE=headless,
# BIN=build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="$(realpath "${BIN:-build/bin}")"
FRAMES="${FRAMES:-3600}"
MODE="${MODE:-headless}"
REPEAT="${BENCH_REPEAT:-3}"
if [ $# -eq 0 ]; then
  set -- "vesperhollow-ucity:../shared/roms/games/ucity/ucity.gbc:bench/scripts/ucity_play.input:cgb"
fi
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/data"
export XDG_DATA_HOME="$WORK/data"

# run <program> <image> <script> <model> <log>: user + system seconds, or
# nothing when the run failed. Each run starts from no battery save.
run() {
  local prog="$1" image="$2" script="$3" model="$4" log="$5"
  rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  ( cd "$WORK/run" && /usr/bin/time -f "%U %S" -o "$WORK/time" "$prog" --rom "$image" --model "$model" \
      "--$MODE" --no-audio --save-dir "$WORK/run" --limit-frames "$FRAMES" --input "$(cat "$script")" \
      --report-interpreter-hotspots --interpreter-hotspot-limit 16 >"$log" 2>&1 ) || return 0
  awk '{ print $1 + $2 }' "$WORK/time"
}

best() {
  local b="" t
  for _ in $(seq "$REPEAT"); do
    t=$(run "$@")
    [ -z "$t" ] && { echo ""; return; }
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b="$t"; fi
  done
  echo "$b"
}

summary_field() {  # <log> <field>: a number from the [INTERP] summary, 0 without one
  sed -n "s/^\[INTERP\] Summary:.* $2=\([0-9]*\).*/\1/p" "$1" | head -1 | grep . || echo 0
}

for spec in "$@"; do
  IFS=: read -r prog image script model <<<"$spec"
  model="${model:-cgb}"
  image="$(realpath -e "$image" 2>/dev/null || echo "$image")"
  script="$(realpath "$script")"
  [ -x "$BIN/$prog" ] || { echo "$prog: not built (skipped)"; continue; }
  [ -f "$image" ] || { echo "$prog: no image $image (skipped)"; continue; }
  ti=$(best "$BIN/vesperhollow-testbench" "$image" "$script" "$model" "$WORK/interp.log")
  tt=$(best "$BIN/$prog" "$image" "$script" "$model" "$WORK/transl.log")
  [ -n "$ti" ] && [ -n "$tt" ] || { echo "$prog: run failed"; tail -n 5 "$WORK/transl.log" "$WORK/interp.log"; exit 1; }
  grep -q "\[LIMIT\] Reached frame limit $FRAMES" "$WORK/transl.log" || { echo "$prog: no frame-limit line"; exit 1; }
  all=$(summary_field "$WORK/interp.log" interpreter_instructions)
  interp=$(summary_field "$WORK/transl.log" interpreter_instructions)
  echo "== $prog ($(basename "$image"), $model, $FRAMES frames $MODE, script $(basename "$script"))"
  awk -v i="$interp" -v a="$all" 'BEGIN { printf "interpreted: %d of %d instructions = %.4f %%\n", i, a, a ? 100 * i / a : 0 }'
  grep '^\[INTERP\] Fallback inventory' "$WORK/transl.log" | sed 's/^\[INTERP\] /fallbacks: /'
  awk '/^\[INTERP\] Fallback site/ {
         for (k = 1; k <= NF; ++k) { split($k, kv, "="); v[kv[1]] = kv[2] }
         sites[v["reason"]]++; entries[v["reason"]] += v["entries"]; instr[v["reason"]] += v["instructions"]
       }
       END { for (r in sites) printf "  reason=%s sites=%d entries=%d instructions=%d\n", r, sites[r], entries[r], instr[r] }' \
    "$WORK/transl.log" | sort
  grep '^\[INTERP\] Hotspot' "$WORK/transl.log" | head -8 | sed 's/^\[INTERP\] /  /' || true
  awk -v f="$FRAMES" -v ti="$ti" -v tt="$tt" \
    'BEGIN { printf "speed: translated %.1f fps (%.2f s), interpreter %.1f fps (%.2f s), ratio %.2f\n", f / tt, tt, f / ti, ti, ti / tt }'
done
