#!/usr/bin/env bash
# Runs snowstar in a window under Xvfb with each way of presenting: the show plays (two
# pictures saved with F12 a moment apart differ and are not black); closing the window
# twice ends it at once, and in the last mode Esc ends the show and a key the program,
# with exit code 0 each time.
set -uo pipefail
bin=$1
. "$(dirname "$0")/xvfb.sh"
cleanup() { kill "$xpid" 2>/dev/null; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

for mode in even blend vrr; do
  rm -f "$work"/snowstar-*.png "$work/out.txt"
  start_window --present "$mode" --mute
  [ -n "$wid" ] || { echo "$mode: no window appeared"; cat "$work/err.txt"; exit 1; }
  sleep 1
  xdotool key --window "$wid" F12
  sleep 1
  xdotool key --window "$wid" F12
  for _ in $(seq 50); do [ "$(ls "$work"/snowstar-*.png 2>/dev/null | wc -l)" -ge 2 ] && break; sleep 0.1; done
  shots=($(ls "$work"/snowstar-*.png 2>/dev/null))
  [ "${#shots[@]}" -ge 2 ] || { echo "$mode: F12 saved ${#shots[@]} pictures"; cat "$work/err.txt"; exit 1; }
  cmp -s "${shots[0]}" "${shots[1]}" && { echo "$mode: the picture did not move"; exit 1; }
  if command -v convert >/dev/null 2>&1; then
    bright=$(convert "${shots[1]}" -colorspace gray -format "%[fx:maxima]" info:)
    awk -v b="$bright" 'BEGIN { exit !(b > 0.3) }' || { echo "$mode: a black picture ($bright)"; exit 1; }
  fi
  if [ "$mode" != vrr ]; then
    # Closing twice is the viewer wanting out now.
    kill -TERM "$pid"; sleep 0.2; kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    wait "$pid"; code=$?
    pid=""
    [ "$code" -eq 0 ] || { echo "$mode: exit code $code after closing"; cat "$work/err.txt"; exit 1; }
    echo "ok: --present $mode"
    continue
  fi
  xdotool key --window "$wid" Escape
  for _ in $(seq 300); do [ -s "$work/out.txt" ] && break; sleep 0.1; done
  [ -s "$work/out.txt" ] || { echo "$mode: the show did not end after Esc"; cat "$work/err.txt"; exit 1; }
  xdotool key --window "$wid" Return 2>/dev/null || xdotool key Return
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid"; code=$?
  pid=""
  [ "$code" -eq 0 ] || { echo "$mode: exit code $code"; cat "$work/err.txt"; exit 1; }
  echo "ok: --present $mode"
done
