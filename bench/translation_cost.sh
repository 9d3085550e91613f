#!/usr/bin/env bash
# What a translation costs to build: translator time, generated source size,
# compile time of the generated sources as the build compiles them, and the
# object size.
#   bench/translation_cost.sh <image> [seeds...]   (JOBS=6, BUILD=build, COVERAGE=full)
set -euo pipefail
cd "$(dirname "$0")/.."
IMAGE="$1"; shift
BUILD="${BUILD:-build}"
JOBS="${JOBS:-6}"
CXX="${CXX:-c++}"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
seed_args=()
for s in "$@"; do seed_args+=(--seeds "$s"); done
size=$(stat -c %s "$IMAGE")
# As cmake/translation.cmake splits the sources.
if [ "${COVERAGE:-full}" = full ]; then per=16384; max=128; else per=65536; max=32; fi
parts=$(( size / per )); [ "$parts" -lt 4 ] && parts=4; [ "$parts" -gt "$max" ] && parts=$max
# SAMPLE=n compiles only every n-th part and scales the summed time by n.
SAMPLE="${SAMPLE:-1}"
start=$(date +%s.%N)
"$BUILD/bin/vesper-translate" --image "$IMAGE" --out "$OUT/src" --parts "$parts" --coverage "${COVERAGE:-full}" "${seed_args[@]}"
end=$(date +%s.%N)
echo "translation: $(awk -v s="$start" -v e="$end" 'BEGIN{printf "%.2f", e-s}') s"
echo "generated source: $(du -cb "$OUT"/src/*.cpp "$OUT"/src/*.h | tail -1 | cut -f1) bytes in $(ls "$OUT"/src/*.cpp | wc -l) files"
flags="-O3 -DNDEBUG -foptimize-sibling-calls -std=c++20 -I$OUT/src -I. -I$BUILD/generated"
export CXX flags OUT
start=$(date +%s.%N)
ls "$OUT"/src/*.cpp | awk -v n="$SAMPLE" 'n == 1 || /part_/ && (NR % n) == 0' | xargs -P "$JOBS" -I{} sh -c 's=$(date +%s.%N); $CXX $flags -c {} -o {}.o; e=$(date +%s.%N); echo "$e - $s" | bc > {}.t'
end=$(date +%s.%N)
cpu=$(cat "$OUT"/src/*.t | paste -sd+ | bc)
[ "$SAMPLE" != 1 ] && cpu="$(echo "$cpu * $SAMPLE" | bc) (estimated from every ${SAMPLE}th part)"
longest=$(sort -g "$OUT"/src/*.t | tail -1)
echo "compile: $(awk -v s="$start" -v e="$end" 'BEGIN{printf "%.1f", e-s}') s wall at -j$JOBS, $cpu s summed, longest file $longest s"
echo "objects: $(du -cb "$OUT"/src/*.o | tail -1 | cut -f1) bytes, text $(size -t "$OUT"/src/*.o | tail -1 | awk '{print $1}') bytes"
