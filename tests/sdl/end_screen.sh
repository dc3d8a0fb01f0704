#!/usr/bin/env bash
# The end screen stays: after Esc's closing the window keeps showing the end screen, the
# capture's last frame, with its cursor blinking, at little CPU, until a key (or, in a
# second run, a click; in a third, closing the window) ends the program with exit code 0;
# the terminal copy is written when the show ends.
# Usage: end_screen.sh SNOWSTAR SNOWSTAR_CAPTURE
set -uo pipefail
bin=$1
capture=$2
for tool in import convert compare; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool (imagemagick) not installed: skipped"; exit 77; }
done
. "$(dirname "$0")/xvfb.sh"
cleanup() { kill "$xpid" 2>/dev/null; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "$*"; cat "$work/err.txt" 2>/dev/null; exit 1; }
crc() { convert "$1" rgb:- | python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(sys.stdin.buffer.read()))'; }

# The end screen as the capture's last frame shows it (the cursor lit), and with the
# cursor dark: scan lines 13 to 15 of the cell at column 1, line 8.
last=$("$capture" --crc --no-progress | tail -n1)
frame=$(awk '{print $2}' <<<"$last")
lit_crc=$(awk '{print $4}' <<<"$last")
"$capture" --frames "$frame" --out "$work/ref" --no-progress >/dev/null 2>&1 || fail "capture failed"
lit="$work/ref/frame-$(printf %05d "$frame").png"
[ "$(crc "$lit")" = "$lit_crc" ] || fail "the capture's PNG and its --crc disagree"
convert "$lit" -fill black -draw "rectangle 0,125 7,127" "$work/dark.png"
dark_crc=$(crc "$work/dark.png")
[ "$dark_crc" != "$lit_crc" ] || fail "the end screen has no cursor to blink"

# Starts snowstar, waits for its window, presses Esc and waits until the show has ended
# (its end screen is then in the terminal copy).
start_and_end_show() {
  start_window "$@"
  [ -n "$wid" ] || fail "no window appeared"
  wait_for_picture  # the show is on screen
  [ -n "$shown_frame" ] || fail "the show put no picture on screen"
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  # Esc held as a hand holds it, for a few of the show's frames.
  xdotool keydown Escape; sleep 0.3; xdotool keyup Escape
  for _ in $(seq 300); do [ -s "$work/out.txt" ] && break; sleep 0.1; done
  [ -s "$work/out.txt" ] || fail "the show did not end after Esc"
}
ended_with_zero() {
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "snowstar did not end after $1"
  wait "$pid"; local code=$?
  pid=""
  [ "$code" -eq 0 ] || fail "exit code $code after $1"
}

start_and_end_show
sleep 3
kill -0 "$pid" 2>/dev/null || fail "the window closed after the show"
# The program sleeps while it holds the picture: a busy wait would take a whole core.
read -r u1 s1 < <(awk '{print $14, $15}' "/proc/$pid/stat")
sleep 2
read -r u2 s2 < <(awk '{print $14, $15}' "/proc/$pid/stat")
ticks=$((u2 + s2 - u1 - s1)) hz=$(getconf CLK_TCK)
[ "$ticks" -lt "$hz" ] || fail "holding the end screen took $ticks of $((2 * hz)) CPU ticks in 2 s"
# What the window shows, against the capture's frame scaled to the window's size.
import -window "$wid" "$work/shot.png"
size=$(identify -format '%wx%h' "$work/shot.png")
best=1
for ref in "$lit" "$work/dark.png"; do
  convert "$ref" -filter Triangle -resize "$size!" "$work/scaled.png"
  e=$(compare -metric RMSE "$work/shot.png" "$work/scaled.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
  best=$(awk -v a="$best" -v b="$e" 'BEGIN { print (b < a) ? b : a }')
done
awk -v e="$best" 'BEGIN { exit !(e < 0.01) }' || fail "the window does not show the end screen (RMSE $best)"
# F12 saves the picture shown, exactly: the end screen, its cursor lit and dark in turn.
for _ in $(seq 8); do xdotool key --window "$wid" F12; sleep 0.13; done
for _ in $(seq 30); do [ "$(ls "$work"/snowstar-*.png 2>/dev/null | wc -l)" -ge 8 ] && break; sleep 0.1; done
seen_lit=0 seen_dark=0
for f in "$work"/snowstar-*.png; do
  c=$(crc "$f")
  case "$c" in
    "$lit_crc") seen_lit=1 ;;
    "$dark_crc") seen_dark=1 ;;
    *) fail "$(basename "$f") is not the end screen (picture $c)" ;;
  esac
done
[ "$seen_lit$seen_dark" = 11 ] || fail "the cursor does not blink (lit $seen_lit, dark $seen_dark)"
kill -0 "$pid" 2>/dev/null || fail "F12 ended the program"
xdotool key --window "$wid" space
ended_with_zero "a key"
lines=$(grep -c . "$work/out.txt")
[ "$lines" -ge 5 ] || fail "end screen missing from stdout: $(cat "$work/out.txt")"

# A click ends it too. At integer scale the end screen is drawn 1:1 both ways in the 960x720
# window: 720x400 in its middle, every pixel the capture's, black around it.
rm -f "$work"/snowstar-*.png
start_and_end_show --mute --scale integer
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the window closed after the show (second run)"
import -window "$wid" "$work/int.png"
[ "$(identify -format '%wx%h' "$work/int.png")" = 960x720 ] || fail "the window is $(identify -format '%wx%h' "$work/int.png")"
convert "$work/int.png" -crop 720x400+120+160 +repage "$work/int-text.png"
ic=$(crc "$work/int-text.png")
[ "$ic" = "$lit_crc" ] || [ "$ic" = "$dark_crc" ] || fail "at integer scale the end screen is not drawn 1:1 (picture $ic)"
edge=$(convert "$work/int.png" -fill black -draw "rectangle 120,160 839,559" -format "%[fx:maxima]" info:)
awk -v b="$edge" 'BEGIN { exit !(b == 0) }' || fail "at integer scale something is drawn around the end screen ($edge)"
xdotool mousemove --window "$wid" 200 200 click 1
ended_with_zero "a click"

# Closing the window, as a window manager's close button asks, ends it too.
start_and_end_show --mute
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the window closed after the show (third run)"
python3 "$(dirname "$0")/wm_close.py" "$wid" || fail "could not ask the window to close"
ended_with_zero "closing the window"
echo "ok: the end screen stayed (frame $frame, RMSE $best, $ticks CPU ticks in 2 s), its cursor blinked, 1:1 at integer scale, a key, a click and closing the window ended it with 0"
