#!/usr/bin/env bash
# Runs snowstar --repeat in a real window under Xvfb: Esc ends the show, the end screen
# shows, then the show starts again (F12's frame number starts afresh); closing the
# window ends the program with exit code 0 (SIGTERM here, which SDL turns into the same
# quit event as the window's close button; xdotool can only destroy the window).
set -uo pipefail
bin=$1
. "$(dirname "$0")/xvfb.sh"
cleanup() { kill "$xpid" 2>/dev/null; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

start_window --repeat
[ -n "$wid" ] || { echo "no window appeared"; cat "$work/err.txt"; exit 1; }
wait_for_picture
first=$shown_frame
[ -n "$first" ] || { echo "F12 said nothing"; cat "$work/err.txt"; exit 1; }
# Esc held as a hand holds it, for a few of the show's frames.
xdotool keydown Escape; sleep 0.3; xdotool keyup Escape
# The closing sequence (about 5 s), the end screen (5 s), then the next show: F12 shows
# when it has begun (a frame of the show's start, not the end screen's), at most 30 s on.
again=""
for _ in $(seq 60); do
  kill -0 "$pid" 2>/dev/null || { echo "snowstar ended instead of starting again"; cat "$work/err.txt"; exit 1; }
  wait_for_picture
  again=$shown_frame
  [ -n "$again" ] && [ "$again" -lt 400 ] && [ "$again" != "$first" ] && break
  sleep 0.5
done
[ -n "$again" ] && [ "$again" -lt 400 ] && [ "$again" != "$first" ] ||
  { echo "no new show (frames $first, then $again)"; cat "$work/err.txt"; exit 1; }
kill -TERM "$pid"
for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "snowstar --repeat did not end when closed"; exit 1; fi
wait "$pid"; code=$?
pid=""
[ "$code" -eq 0 ] || { echo "exit code $code"; cat "$work/err.txt"; exit 1; }
echo "ok: the show ran, ended on Esc, started again (frame $first, then $again) and ended when closed"
