#!/usr/bin/env bash
# Renders modules to 16-bit stereo WAV at 44100 Hz with snowstar-play and, side by side,
# with the Debian players xmp and openmpt123, and reports for each player the best of
# five runs of the whole process: CPU time (user + system from rusage, to the
# microsecond), wall time and peak resident memory, then the ratios of the peers' CPU
# time to ours.
#   bench/play/compare.sh BUILD_DIR [MODULE...]   (default: the intro's own module)
# The players alternate in every round (ours, xmp, openmpt123, then again), so a change
# of load falls on all of them. Interpolation: xmp linear (-i linear); openmpt123 its
# 2-tap filter (--filter 2, linear); ours the card's own linear interpolation between
# neighbouring samples. openmpt123 renders only the first tune (--subsong 0), as the
# others do. Each run renders the whole song as that player ends it; the seconds
# rendered are shown, since the players may end a song at different places.
# bench/play/widen.py makes an 8-channel MOD and a 32-channel S3M from a 4-channel MOD.
set -euo pipefail
export LC_ALL=C  # a decimal point in awk
build=${1:?build dir}
shift
modules=("$@")
[ ${#modules[@]} -gt 0 ] || modules=("$build/assets/snowstar.mod")
play=$build/apps/play/snowstar-play
runs=$(dirname "$0")/../cpu_runs.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "interpolation: snowstar-play the card's linear; xmp -i linear; openmpt123 --filter 2 (linear)"

wav_seconds() {  # the length of a 16-bit stereo WAV file from its size
  local bytes; bytes=$(stat -c %s "$1")
  awk -v b="$bytes" 'BEGIN { printf "%.3f", (b - 44) / (4 * 44100) }'
}

for m in "${modules[@]}"; do
  ext=${m##*.}
  cp "$m" "$work/song.$ext"
  song=$work/song.$ext
  echo "$(basename "$m"):"
  cmds=(snowstar-play -- "$play" -o "$work/a.wav" "$song")
  wavs=("$work/a.wav")
  if command -v xmp >/dev/null; then
    cmds+=(";;" xmp -- xmp -q -i linear -f 44100 -o "$work/b.wav" "$song")
    wavs+=("$work/b.wav")
  fi
  if command -v openmpt123 >/dev/null; then
    cmds+=(";;" openmpt123 -- openmpt123 --render --force --subsong 0 --filter 2
           --samplerate 44100 --no-float --quiet "$song")
    wavs+=("$song.wav")
  fi
  python3 "$runs" "${cmds[@]}" > "$work/r"
  i=0
  while read -r name cpu wall kb; do
    printf '  %-14s %9.6f s CPU  %8.4f s wall  %6.1f MB peak  (%7.1f s rendered)\n' \
           "$name" "$cpu" "$wall" "$(awk -v k="$kb" 'BEGIN{print k/1024}')" "$(wav_seconds "${wavs[$i]}")"
    i=$((i + 1))
  done < "$work/r"
  ours=$(awk '$1 == "snowstar-play" { print $2 }' "$work/r")
  awk -v o="$ours" '$1 != "snowstar-play" {
    printf "  %-14s %.2fx our CPU time\n", $1, (o > 0 ? $2 / o : 0) }' "$work/r"
done
