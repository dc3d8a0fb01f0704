#!/usr/bin/env bash
# Renders modules to WAV with snowstar-play and, side by side, with the Debian players
# openmpt123 and xmp (linear interpolation, 44100 Hz, 16-bit), and reports the best of
# five runs: seconds, times real time and peak resident memory.
#   bench/play/compare.sh BUILD_DIR [MODULE...]   (default: the intro's own module)
set -euo pipefail
build=${1:?build dir}
shift
modules=("$@")
[ ${#modules[@]} -gt 0 ] || modules=("$build/assets/snowstar.mod")
play=$build/tools/play/snowstar-play
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

best_of() {  # command... ; prints "seconds kilobytes" of the fastest run
  local best=""
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f "%e %M" -o "$work/t" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
    local t; t=$(cat "$work/t")
    if [ -z "$best" ] || awk -v a="${t% *}" -v b="${best% *}" 'BEGIN{exit !(a<b)}'; then best=$t; fi
  done
  echo "$best"
}

for m in "${modules[@]}"; do
  cp "$m" "$work/song.mod"
  secs=$("$play" --info "$work/song.mod" | awk -F'[()]' '/^duration/ {print $2+0}')
  echo "$(basename "$m"): ${secs} s of song"
  report() { awk -v n="$1" -v r="$2" -v s="$secs" 'BEGIN { split(r, a, " ");
    printf "  %-14s %6.3f s  %7.0fx real time  %6.1f MB peak\n", n, a[1], (a[1] > 0 ? s / a[1] : 0), a[2] / 1024 }'; }
  report snowstar-play "$(best_of "$play" -o "$work/a.wav" "$work/song.mod")"
  if command -v xmp >/dev/null; then
    report xmp "$(best_of xmp -q -i linear -f 44100 -o "$work/b.wav" "$work/song.mod")"
  fi
  if command -v openmpt123 >/dev/null; then
    report openmpt123 "$(best_of openmpt123 --render --force --filter 2 --samplerate 44100 --no-float "$work/song.mod")"
  fi
done
