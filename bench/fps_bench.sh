#!/usr/bin/env bash
# Frames per second on real scenes, headless, for the translated program of
# each image and for the testbench (the interpreter):
#   ucity-title  ucity.gbc from power-on, no input (title screen)
#   ucity-play   ucity.gbc through title, menus and the scrolling city map
#                (cursor objects, status window), by bench/scripts/ucity_play.input
#   cgb-acid2    objects, window and CGB attributes, held for many frames
#   dmg-acid2    the same on the DMG
#   cpu_instrs   a CPU-bound run
#   poll, flag, wave  hand-made images (bench/scene_roms) that idle as games
#                do: polling LY, spinning on a flag set by the V-blank
#                handler, halting between per-line STAT interrupts
# and the frame's fixed costs (frame conversion, sound samples) from the
# picture-unit and sound benchmarks on the object-and-window scene.
#
#   bench/fps_bench.sh [bin-dir]
#
# The translated programs exist when the build is configured with
#   -DEXTRA_TRANSLATED_ROMS="<roms>/games/ucity/ucity.gbc;<roms>/cgb-acid2/cgb-acid2.gbc;\
#   <roms>/dmg-acid2/dmg-acid2.gb;<roms>/blargg/cpu_instrs/cpu_instrs.gb"
# (the hand-made images too, when written beforehand with scene_roms) and are
# skipped otherwise. FRAMES (default 3600), RUNS (runs of each
# program, default 3: user-s is their sum, fps over all their frames, so the
# 10 ms timer counts for less), ROMS (default ../shared/roms), CPU (a
# processor to pin every run to, default none) and PEER (a headless runner of
# another emulator taking `-n FRAMES -m MODEL ROM`) change the runs. Such a
# runner may take no input: then beside ucity-play it runs the image from
# power-on without input (the title screen), shown as "other-noinput". With
# PEER_INPUT=1 it is given the play as `-i SCRIPT` (frame:buttons:frames
# tokens, the frames counted from 0) and shown as "other".
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="${1:-build/bin}"
ROMS="${ROMS:-../shared/roms}"
FRAMES="${FRAMES:-3600}"
RUNS="${RUNS:-3}"
PEER="${PEER:-}"
PEER_INPUT="${PEER_INPUT:-}"
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
export XDG_DATA_HOME="$SCRATCH/data"
PIN=()
[ -n "${CPU:-}" ] && PIN=(taskset -c "$CPU")

# The scripted play the coverage benchmark and the game test use: title,
# scenario, the city map, scrolling, build menus and placements.
UCITY_PLAY="$(tr -d ' \n' < bench/scripts/ucity_play.input)"

# name  image  model  program-stem  input
SCENES=(
  "ucity-title games/ucity/ucity.gbc cgb ucity -"
  "ucity-play games/ucity/ucity.gbc cgb ucity $UCITY_PLAY"
  "cgb-acid2 cgb-acid2/cgb-acid2.gbc cgb cgb-acid2 -"
  "dmg-acid2 dmg-acid2/dmg-acid2.gb dmg dmg-acid2 -"
  "cpu_instrs blargg/cpu_instrs/cpu_instrs.gb dmg cpu_instrs -"
)
if [ -x "$BIN/scene_roms" ]; then
  mkdir -p "$SCRATCH/scenes"
  "$BIN/scene_roms" "$SCRATCH/scenes"
  for s in poll flag wave; do SCENES+=("$s $SCRATCH/scenes/$s.gb dmg $s -"); done
fi

# Runs one program RUNS times; prints "user-seconds peak-KiB" (the sum of
# the user times, the largest peak) or fails.
timed() {
  local log="$SCRATCH/log" times="$SCRATCH/times" sum=0 peak=0 t k i
  for ((i = 0; i < RUNS; ++i)); do
    (cd "$SCRATCH" && "${PIN[@]}" /usr/bin/time -o "$times" -f '%U %M' "$@" >"$log" 2>&1) || {
      echo "run failed: $*" >&2
      tail -5 "$log" >&2
      return 1
    }
    read -r t k <"$times"
    sum="$(awk -v a="$sum" -v b="$t" 'BEGIN { printf "%.3f", a + b }')"
    [ "$k" -gt "$peak" ] && peak="$k"
  done
  echo "$sum $peak"
}

row() {  # scene model program seconds kib
  awk -v s="$1" -v m="$2" -v p="$3" -v t="$4" -v k="$5" -v f="$((FRAMES * RUNS))" \
    'BEGIN { printf "%-12s %-4s %-13s %8d %9.3f %10.1f %9d\n", s, m, p, f, t, (t > 0 ? f / t : 0), k }'
}

printf '%-12s %-4s %-13s %8s %9s %10s %9s\n' scene model program frames user-s fps peak-KiB
mkdir -p "$SCRATCH/data" "$SCRATCH/saves"
for scene in "${SCENES[@]}"; do
  read -r name image model stem input <<<"$scene"
  rom="$image"
  [ "${image#/}" = "$image" ] && rom="$ROMS/$image"
  [ -f "$rom" ] || { echo "missing image: $rom" >&2; continue; }
  rom="$(cd "$(dirname "$rom")" && pwd)/$(basename "$rom")"
  args=(--rom "$rom" --model "$model" --headless --limit-frames "$FRAMES" --save-dir "$SCRATCH/saves")
  [ "$input" != - ] && args+=(--input "$input")
  tb="$(cd "$BIN" && pwd)"
  if [ -x "$tb/vesperhollow-$stem" ]; then
    read -r t k < <(timed "$tb/vesperhollow-$stem" "${args[@]}")
    row "$name" "$model" translated "$t" "$k"
  fi
  read -r t k < <(timed "$tb/vesperhollow-testbench" "${args[@]}")
  row "$name" "$model" testbench "$t" "$k"
  if [ -n "$PEER" ]; then
    peer_args=(-n "$FRAMES" -m "$model")
    peer_name=other
    if [ "$input" != - ]; then
      if [ "$PEER_INPUT" = 1 ]; then peer_args+=(-i "$input"); else peer_name=other-noinput; fi
    fi
    read -r t k < <(timed "$PEER" "${peer_args[@]}" "$rom")
    row "$name" "$model" "$peer_name" "$t" "$k"
  fi
done

# Fixed costs of a frame on the object-and-window scene: the picture unit
# with and without the ARGB conversion, and the sound unit with and without
# its samples.
if [ -x "$BIN/ppu_bench" ] && [ -x "$BIN/sound_bench" ]; then
  "${PIN[@]}" "$BIN/ppu_bench" cgb-acid2/cgb-acid2.gbc "$FRAMES"
  "${PIN[@]}" "$BIN/sound_bench" "$(cd "$ROMS" && pwd)/cgb-acid2/cgb-acid2.gbc" "$FRAMES"
fi
