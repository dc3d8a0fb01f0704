#!/usr/bin/env bash
# The live show's level through SDL's disk audio driver, under Xvfb: at the default volume
# the show plays at the films' loudness (-16 LUFS integrated, within 1.5 LU over its first
# seconds) with its peak below -1 dBFS; --volume 50 is 6 dB below that.
set -uo pipefail
bin=$1
command -v ffmpeg >/dev/null 2>&1 || { echo "ffmpeg not installed: skipped"; exit 77; }
. "$(dirname "$0")/xvfb.sh"
cleanup() { kill "$xpid" 2>/dev/null; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# play VOLUME: the show with its sound written to $work/VOLUME.raw (16-bit stereo, 44100
# Hz) until Esc a few seconds in, the closing and the end screen.
play() {
  export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/$1.raw"
  rm -f "$work/out.txt"
  start_window --volume "$1"
  [ -n "$wid" ] || { echo "volume $1: no window appeared"; cat "$work/err.txt"; exit 1; }
  sleep 6
  xdotool key --window "$wid" Escape 2>/dev/null || xdotool key Escape
  for _ in $(seq 300); do [ -s "$work/out.txt" ] && break; sleep 0.1; done
  [ -s "$work/out.txt" ] || { echo "volume $1: the show did not end after Esc"; cat "$work/err.txt"; exit 1; }
  xdotool key --window "$wid" Return 2>/dev/null || xdotool key Return
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid"; code=$?
  pid=""
  [ "$code" -eq 0 ] || { echo "volume $1: exit code $code"; cat "$work/err.txt"; exit 1; }
}

# loudness FILE: "INTEGRATED PEAK" (LUFS, dBFS true peak). The device plays silence
# whenever the program has not kept its queue filled (on a loaded machine, before the
# first sound, after the last): runs of 256 or more frames of exact silence are taken out
# first, so that what is measured is what the show played.
loudness() {
  python3 - "$1" "$1.played" <<'EOF_PY'
import sys
data = open(sys.argv[1], "rb").read()
frame, run = 4, 256
out, i, n = bytearray(), 0, len(data) // frame
zero = bytes(frame)
while i < n:
    j = i
    while j < n and data[j * frame:(j + 1) * frame] == zero:
        j += 1
    if j - i >= run:
        i = j
        continue
    k = max(j, i + 1)
    out += data[i * frame:k * frame]
    i = k
open(sys.argv[2], "wb").write(out)
EOF_PY
  ffmpeg -hide_banner -nostats -f s16le -ar 44100 -ac 2 -i "$1.played" -af ebur128=peak=true -f null - 2>&1 |
    awk '/Integrated loudness:/ { s = 1 } s && /I:/ { i = $2 } /True peak:/ { p = 1 } p && /Peak:/ { k = $2 } END { print i, k }'
}

play 100
play 50
read -r i100 p100 < <(loudness "$work/100.raw")
read -r i50 p50 < <(loudness "$work/50.raw")
echo "volume 100: $i100 LUFS, peak $p100 dBFS; volume 50: $i50 LUFS, peak $p50 dBFS"
awk -v i="$i100" 'BEGIN { exit !(i > -17.5 && i < -14.5) }' || { echo "volume 100 is not at -16 LUFS"; exit 1; }
awk -v p="$p100" 'BEGIN { exit !(p < -1) }' || { echo "volume 100 peaks above -1 dBFS"; exit 1; }
awk -v a="$i100" -v b="$i50" 'BEGIN { d = a - b - 6.02; exit !(d > -0.5 && d < 0.5) }' ||
  { echo "volume 50 is not 6 dB below volume 100"; exit 1; }
echo "ok: the show at the films' loudness, --volume 50 6 dB below"
