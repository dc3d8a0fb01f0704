# Sourced by the window tests: skips (exit 77) without Xvfb or xdotool, makes a work
# folder ($work), starts a private X server on a free display ($xpid) and exports DISPLAY
# (and no session bus) once the server answers. The caller's clean-up kills $xpid and removes $work.
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool not installed: skipped"; exit 77; }
done
work=$(mktemp -d)
# Xvfb picks a free display number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
# No session bus: with a display and no address, SDL's start would launch a bus daemon
# that outlives the program.
export DISPLAY=":$(head -n1 "$work/display")" SDL_AUDIODRIVER=dummy DBUS_SESSION_BUS_ADDRESS=disabled:
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# start_window ARGS...: starts $bin ARGS in $work (stdout in out.txt, stderr in err.txt)
# and waits for its window: $pid and $wid are set, $wid empty when none appeared. On a
# loaded machine the first connection to a fresh Xvfb can fail; the program then finds
# no display and says so. It is started again, up to three times, in that case only.
start_window() {
  wid=""
  for _ in 1 2 3; do
    (cd "$work" && exec "$bin" "$@" >"$work/out.txt" 2>"$work/err.txt") &
    pid=$!
    for _ in $(seq 100); do
      wid=$(xdotool search --name '^Snowstar$' 2>/dev/null | head -n1)
      [ -n "$wid" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$wid" ] && break
    wait "$pid" 2>/dev/null; pid=""
    grep -q -e "cannot open the display" -e "VGA-card" "$work/out.txt" "$work/err.txt" || break
    sleep 1
  done
}

# saved_frame: the frame number of the last picture F12 saved, from the program's stderr.
saved_frame() { sed -n 's/.*saved frame \([0-9]*\) .*/\1/p' "$work/err.txt" | tail -n1; }

# wait_for_picture: presses F12 in $wid until the program saves a picture of the show (so
# the show has put one on screen), at most about 10 s; $shown_frame is its number, empty when
# none came. The PNG is removed.
wait_for_picture() {
  local before
  before=$(grep -c "saved frame" "$work/err.txt" 2>/dev/null)
  shown_frame=""
  for _ in $(seq 20); do
    kill -0 "$pid" 2>/dev/null || return
    xdotool key --window "$wid" F12
    for _ in $(seq 5); do
      if [ "$(grep -c "saved frame" "$work/err.txt" 2>/dev/null)" -gt "$before" ]; then
        shown_frame=$(saved_frame)
        rm -f "$work"/snowstar-*.png
        return
      fi
      sleep 0.1
    done
  done
}
