#!/usr/bin/env bash
# The whole show headless as a process (graphics, card and all, its sound written to a WAV)
# against xmp rendering the show's module alone for the same length, side by side:
# CPU time (user + system from rusage, to the microsecond) of each whole process, best of
# five rounds, the two alternating in every round.
#   bench/capture/cpu.sh BUILD_DIR [ESC_FRAME]
# Esc at frame 6681 makes about 100 s of show (the closing takes some 330 frames).
set -euo pipefail
export LC_ALL=C
build=${1:?build dir}
esc=${2:-6681}
capture=$build/apps/capture/snowstar-capture
module=$build/assets/snowstar.mod
runs=$(dirname "$0")/../cpu_runs.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The show's length first, for xmp's --time.
"$capture" --esc-at "$esc" --frames none --out "$work/show" --no-progress >/dev/null
seconds=$(awk -v b="$(stat -c %s "$work/show/show.wav")" 'BEGIN { printf "%.2f", (b - 44) / (4 * 44100) }')
python3 "$runs" \
  show -- "$capture" --esc-at "$esc" --frames none --out "$work/show" --no-progress ";;" \
  xmp -- xmp -q -i linear -f 44100 --time="$(printf '%.0f' "$seconds")" -o "$work/x.wav" "$module" \
  > "$work/r"
show=$(awk '$1 == "show" { print $2 }' "$work/r")
xmp_cpu=$(awk '$1 == "xmp" { print $2 }' "$work/r")
awk -v s="$show" -v x="$xmp_cpu" -v len="$seconds" 'BEGIN {
  printf "show, headless (%.1f s):  %.6f s CPU\n", len, s
  printf "xmp, the module alone:    %.6f s CPU\n", x
  printf "ratio show / xmp:         %.2f\n", (x > 0 ? s / x : 0) }'
