#!/usr/bin/env bash
# Runs snowstar in a real window under Xvfb: the show starts, Esc ends it, the end
# screen is left on stdout, a key closes the window and the exit code is 0.
set -uo pipefail
bin=$1
. "$(dirname "$0")/xvfb.sh"
cleanup() { kill "$xpid" 2>/dev/null; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

start_window
[ -n "$wid" ] || { echo "no window appeared"; cat "$work/out.txt" "$work/err.txt"; exit 1; }
xdotool windowfocus --sync "$wid" 2>/dev/null || true
# The class the desktop entry's StartupWMClass names, and the show's icon.
if command -v xprop >/dev/null 2>&1; then
  xprop -id "$wid" WM_CLASS | grep -q '"snowstar", "snowstar"' || { echo "window class: $(xprop -id "$wid" WM_CLASS)"; exit 1; }
  # The icon is set just after the window maps; a loaded machine may take a while.
  icon=""
  for _ in $(seq 50); do
    xprop -id "$wid" _NET_WM_ICON | grep -q 'Icon (64 x 64)' && { icon=yes; break; }
    sleep 0.2
  done
  [ -n "$icon" ] || { echo "the window has no icon: $(xprop -id "$wid" _NET_WM_ICON | head -c 200)"; exit 1; }
fi
# F12: the picture on screen, exact, in the current folder, and a line saying where. Before
# the first picture is shown there is nothing to save: the key is pressed again until it
# saves one, the show still running.
for _ in $(seq 20); do
  kill -0 "$pid" 2>/dev/null || { echo "snowstar ended before Esc"; cat "$work/err.txt"; exit 1; }
  xdotool key --window "$wid" F12
  for _ in $(seq 5); do ls "$work"/snowstar-*.png >/dev/null 2>&1 && break 2; sleep 0.1; done
done
shot=$(ls "$work"/snowstar-*.png 2>/dev/null | head -n1)
[ -n "$shot" ] || { echo "F12 saved no picture"; cat "$work/err.txt"; exit 1; }
file "$shot" | grep -q "PNG image data, 320 x 200" || { echo "F12 picture is not 320x200: $(file "$shot")"; exit 1; }
grep -q "saved frame [0-9]* (320x200) as $shot" "$work/err.txt" || { echo "F12 did not say where"; cat "$work/err.txt"; exit 1; }
# F11 without a window manager: the picture fills the screen, the logo at its right edge
# (a drawable left at the window's old size would crop it away).
if command -v import >/dev/null 2>&1; then
  size() { xdotool getwindowgeometry "$wid" | awk '/Geometry/ { print $2 }'; }
  windowed=$(size)
  xdotool key --window "$wid" F11
  # Until the picture fills the screen (or 10 s have passed): the logo at its right edge.
  bright=0
  for _ in $(seq 50); do
    import -window root "$work/full.png"
    # The logo: columns 245..318 and rows 10..43 of 320x200, in a 1280x960 picture at y 32.
    bright=$(convert "$work/full.png" -crop 280x150+985+85 -colorspace gray -format "%[fx:maxima]" info:)
    awk -v b="$bright" 'BEGIN { exit !(b > 0.5) }' && break
    sleep 0.2
  done
  awk -v b="$bright" 'BEGIN { exit !(b > 0.5) }' || { echo "fullscreen picture cropped (logo brightness $bright)"; exit 1; }
  xdotool key --window "$wid" F11
  for _ in $(seq 50); do [ "$(size)" = "$windowed" ] && break; sleep 0.1; done
  [ "$(size)" = "$windowed" ] || { echo "the window did not come back from fullscreen: $(size)"; exit 1; }
fi
# Esc held as a hand holds it, for a few of the show's frames.
xdotool keydown Escape; sleep 0.3; xdotool keyup Escape
# The show ends (its end screen in the terminal copy); the window keeps it until a key.
for _ in $(seq 300); do [ -s "$work/out.txt" ] && break; sleep 0.1; done
[ -s "$work/out.txt" ] || { echo "the show did not end after Esc"; cat "$work/err.txt"; exit 1; }
xdotool key --window "$wid" Return
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "snowstar did not end after Esc and a key"; exit 1; fi
wait "$pid"; code=$?
pid=""
[ "$code" -eq 0 ] || { echo "exit code $code"; cat "$work/err.txt"; exit 1; }
lines=$(grep -c . "$work/out.txt")
[ "$lines" -ge 5 ] || { echo "end screen missing from stdout:"; cat "$work/out.txt"; exit 1; }
echo "ok: window shown, F12 saved $(basename "$shot"), Esc ended the show, a key the program, $lines lines of end screen left"
