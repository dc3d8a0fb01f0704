#!/usr/bin/env bash
# Tests the Windows build under wine, as CI runs it: scripts/windows-test.sh
# (after scripts/windows.sh). One wine server for the whole run; then
#   - the unit tests of the card, the PC, the player and the loaders (ctest, wine as the
#     emulator);
#   - from the unpacked zip: snowstar-play.exe -o renders WAV and FLAC files byte for byte
#     as the Linux build does, from the intro's module, the fixture module and S3M and XM
#     modules of the fuzz corpora; snowstar-capture.exe --crc prints the Linux build's
#     lines, and --out its PNG frames and show.wav; a film is refused in one line;
#   - snowstar.exe opens its window under Xvfb, shows the show, and Esc ends it;
#   - snowstar-play.exe in a console (tmux): its keys change the song and end it.
# Environment: JOBS (default 8), SNOWSTAR_WINDOWS_DIR (default build-windows).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=${JOBS:-8}
out=$(cd "${SNOWSTAR_WINDOWS_DIR:-$top/build-windows}" && pwd)
build=$out/build
native=$out/native
work=$out/test
version=$(sed -n 's/^project(Snowstar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=$out/snowstar-$version-windows-x64.zip
[ -f "$zip" ] || { echo "windows-test: no $zip; run scripts/windows.sh first" >&2; exit 1; }

scripts/deps.sh wine wine64 xvfb xdotool tmux imagemagick unzip xz-utils

# A wine prefix of the test's own, made once and kept; the server started once for all.
export WINEPREFIX=$out/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer dialogs
# No audio device here: SDL's dummy output plays at real-time pace.
export SDL_AUDIODRIVER=dummy
unset DISPLAY
xpid=""
# A tmux server of the test's own, which gets this environment.
tmux_socket=snowstar-win-$$
tmux() { command tmux -L "$tmux_socket" "$@"; }
tmux_session=live
started_server=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  tmux kill-server 2>/dev/null || true
  [ -n "$started_server" ] && wineserver -k 2>/dev/null
  return 0
}
trap cleanup EXIT
echo "== $(wine --version 2>/dev/null), prefix $WINEPREFIX"
if [ ! -f "$WINEPREFIX/.snowstar-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.snowstar-ready"
fi
# The server stays up until the end (-p), unless one for this prefix is up already.
if wineserver -p 2>/dev/null; then started_server=1; fi
# The first program on a new server brings up wine's own services; programs started
# alongside it may then hang at their exit. The tests start after it.
wine cmd.exe /c exit 0
pass=0
fail=0
ok() { echo "ok: $*"; pass=$((pass + 1)); }
bad() { echo "FAILED: $*"; fail=$((fail + 1)); }

echo "== unit tests under wine"
# A test whose program wine failed to start (seen once on a loaded machine: no output at
# all, not even the test runner's first line) runs once more; a test that fails, fails twice.
ctest --test-dir "$build" -j "$jobs" --timeout 120 --output-on-failure --repeat until-pass:2

rm -rf "$work"
mkdir -p "$work/songs"
(cd "$work" && unzip -q "$zip")
bin=$work/snowstar-$version-windows-x64
cmake --build "$native" -j "$jobs" --target snowstar-play snowstar-capture >/dev/null

echo "== snowstar-play.exe renders as on Linux"
cp "$build/assets/snowstar.mod" "$work/songs/intro.mod"
cp "$build/assets/fixture.mod" "$work/songs/fixture.mod"
# The largest S3M and XM modules of the fuzz corpora that the Linux build plays.
for format in s3m xm; do
  mkdir -p "$work/corpus-$format"
  tar xJf "fuzz/corpus/$format.tar.xz" -C "$work/corpus-$format"
  n=0
  while read -r f; do
    if "$native/apps/play/snowstar-play" -q -o "$work/probe.wav" "$f" >/dev/null 2>&1; then
      name=$(basename "$f")
      cp "$f" "$work/songs/${name%.$format}.$format"
      n=$((n + 1))
      [ "$n" -eq 2 ] && break
    fi
  done < <(find "$work/corpus-$format" -type f -printf '%s %p\n' | sort -rn | cut -d' ' -f2-)
  [ "$n" -ge 1 ] || bad "no playable $format module in the corpus"
done
rm -f "$work/probe.wav"
for song in "$work"/songs/*; do
  name=$(basename "$song")
  for ext in wav flac; do
    "$native/apps/play/snowstar-play" -q -o "$work/linux-$name.$ext" "$song"
    if ! (cd "$work" && wine "$bin/snowstar-play.exe" -q -o "win-$name.$ext" "songs/$name"); then
      bad "snowstar-play.exe -o $name.$ext failed"
    elif cmp -s "$work/linux-$name.$ext" "$work/win-$name.$ext"; then
      ok "$name.$ext byte-identical ($(stat -c %s "$work/win-$name.$ext") bytes)"
    else
      bad "$name.$ext differs from the Linux build's"
    fi
  done
done
# Standard output stays binary: the same WAV bytes through a pipe.
"$native/apps/play/snowstar-play" -q -o - "$work/songs/fixture.mod" >"$work/linux-stdout.wav"
(cd "$work" && wine "$bin/snowstar-play.exe" -q -o - songs/fixture.mod) >"$work/win-stdout.wav"
if [ -s "$work/linux-stdout.wav" ] && cmp -s "$work/win-stdout.wav" "$work/linux-stdout.wav"; then
  ok "a WAV on standard output is byte-identical"
else
  bad "the WAV on standard output differs"
fi

echo "== output files on Windows"
mkdir -p "$work/files"
# An existing file is replaced whole, and nothing is left beside it.
printf old >"$work/files/out.wav"
(cd "$work" && wine "$bin/snowstar-play.exe" -q -o files/out.wav songs/fixture.mod)
if cmp -s "$work/files/out.wav" "$work/linux-fixture.mod.wav" &&
   [ "$(ls -A "$work/files")" = "out.wav" ]; then
  ok "an existing file is replaced, nothing left beside it"
else
  bad "replacing a file: $(ls -A "$work/files" | tr '\n' ' ')"
fi
# A read-only file is refused in one line and keeps what it held.
printf old >"$work/files/kept.wav"
chmod 444 "$work/files/kept.wav"
if (cd "$work" && wine "$bin/snowstar-play.exe" -q -o files/kept.wav songs/fixture.mod) 2>"$work/kept.txt"; then
  bad "a read-only file was replaced"
elif [ "$(cat "$work/files/kept.wav")" = old ] && [ "$(grep -c . "$work/kept.txt")" -eq 1 ] &&
     grep -q "cannot write 'files/kept.wav'" "$work/kept.txt"; then
  ok "a read-only file is refused in one line and kept"
else
  bad "a read-only file: $(cat "$work/kept.txt")"
fi
rm -f "$work/files/kept.wav"
# Ctrl-C in the console while a long render is written: the temporary goes, no file comes.
rm -f "$work/cc-exit.txt"
long=()
for _ in 1 2 3 4 5 6 7 8; do long+=(songs/intro.mod); done
tmux new-session -d -s ctrlc -x 100 -y 30 \
  "cd '$work' && wine '$bin/snowstar-play.exe' -q -o files/long.wav ${long[*]}; echo \"exit \$?\" >cc-exit.txt; sleep 60"
for _ in $(seq 200); do ls -A "$work/files" | grep -q '^\.long\.wav\.' && break; sleep 0.05; done
tmux send-keys -t ctrlc C-c
for _ in $(seq 200); do [ -s "$work/cc-exit.txt" ] && break; sleep 0.05; done
tmux kill-session -t ctrlc 2>/dev/null || true
# STATUS_CONTROL_C_EXIT (0xC000013A), of which the shell sees the low byte.
if grep -q "^exit 58$" "$work/cc-exit.txt" 2>/dev/null && [ "$(ls -A "$work/files")" = "out.wav" ]; then
  ok "Ctrl-C ends a render and leaves no temporary"
else
  bad "Ctrl-C during a render: $(cat "$work/cc-exit.txt" 2>/dev/null), files: $(ls -A "$work/files" | tr '\n' ' ')"
fi

echo "== snowstar-capture.exe as on Linux"
"$native/apps/capture/snowstar-capture" --crc --no-progress >"$work/linux.crc"
(cd "$work" && wine "$bin/snowstar-capture.exe" --crc --no-progress) >"$work/win.crc"
if [ -s "$work/linux.crc" ] && cmp -s "$work/linux.crc" "$work/win.crc"; then
  ok "--crc: the same $(wc -l <"$work/win.crc") lines"
else
  bad "--crc lines differ"; diff "$work/linux.crc" "$work/win.crc" | head -n 5
fi
frames=1,400,700,1000,1250
"$native/apps/capture/snowstar-capture" --out "$work/linux-frames" --frames $frames --no-progress
(cd "$work" && wine "$bin/snowstar-capture.exe" --out win-frames --frames $frames --no-progress)
if diff -r "$work/linux-frames" "$work/win-frames" >/dev/null &&
   [ "$(ls "$work/win-frames" | wc -l)" -eq 6 ]; then
  ok "--out: the same PNG frames $frames and show.wav"
else
  bad "--out files differ"; ls "$work/linux-frames" "$work/win-frames"
fi
if (cd "$work" && wine "$bin/snowstar-capture.exe" --video show.mkv --no-progress) 2>"$work/film.txt"; then
  bad "a film was made, which the Windows build leaves out"
elif grep -q "left out of the Windows build" "$work/film.txt" && [ ! -e "$work/show.mkv" ] &&
     (cd "$work" && wine "$bin/snowstar-capture.exe" --help) | grep -q "Not in this Windows build"; then
  ok "a film is refused in one line, and --help says so"
else
  bad "the film's refusal: $(cat "$work/film.txt")"
fi

echo "== snowstar.exe under Xvfb"
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
read -r _ xpid <&3
read -r -t 20 display <&3 || true
if [ -z "${display:-}" ]; then
  bad "Xvfb did not start"
else
  export DISPLAY=:$display
  (cd "$work" && exec wine "$bin/snowstar.exe" >"$work/show-out.txt" 2>"$work/show-err.txt"; ) &
  show=$!
  wid=""
  for _ in $(seq 300); do
    wid=$(xdotool search --name '^Snowstar$' 2>/dev/null | head -n 1) && [ -n "$wid" ] && break
    sleep 0.1
  done
  if [ -z "$wid" ]; then
    bad "snowstar.exe opened no window"; cat "$work/show-err.txt"
  else
    # The star and the snow: lit pixels in the window once the show runs.
    lit=0
    for _ in $(seq 100); do
      import -window "$wid" "$work/window.png" 2>/dev/null || true
      lit=$(convert "$work/window.png" -colorspace gray -threshold 20% -format "%[fx:mean*w*h]" info: 2>/dev/null || echo 0)
      awk -v n="$lit" 'BEGIN { exit !(n > 500) }' && break
      sleep 0.1
    done
    if awk -v n="$lit" 'BEGIN { exit !(n > 500) }'; then ok "the window shows the show ($lit lit pixels)"; else bad "the window stays dark"; fi
    xdotool windowfocus --sync "$wid" 2>/dev/null || true
    xdotool key Escape
    # Esc fades the show into its end screen (left on standard output); a key then closes.
    for _ in $(seq 300); do [ -s "$work/show-out.txt" ] && break; sleep 0.1; done
    xdotool key Return
    ended=""
    for _ in $(seq 100); do kill -0 "$show" 2>/dev/null || { ended=yes; break; }; sleep 0.1; done
    if [ -z "$ended" ]; then
      bad "snowstar.exe did not end after Esc and a key"; kill "$show" 2>/dev/null || true
    elif wait "$show" && [ "$(grep -c . "$work/show-out.txt")" -ge 5 ]; then
      ok "Esc ended the show: exit 0, the end screen on standard output"
    else
      bad "snowstar.exe ended badly"; cat "$work/show-err.txt"
    fi
  fi
  kill "$xpid" 2>/dev/null || true
  xpid=""
  unset DISPLAY
fi

# The program finds its own file for its tail: the shipped one has it whole, a stripped
# copy (which loses it) says so first.
mkdir -p "$work/stripped"
cp "$bin/snowstar.exe" "$bin/SDL2.dll" "$work/stripped/"
x86_64-w64-mingw32-strip "$work/stripped/snowstar.exe"
(cd "$work" && timeout 60 wine stripped/snowstar.exe 2>"$work/stripped.txt" >/dev/null) || true
if ! grep -q "lost its data" "$work/show-err.txt" && grep -q "lost its data" "$work/stripped.txt"; then
  ok "the program reads its own file's tail; a stripped copy says it lost it"
else
  bad "the tail check: $(head -n 2 "$work/stripped.txt")"
fi

echo "== snowstar-play.exe in a console"
screen() { tmux capture-pane -p -t "$tmux_session"; }
# waits until the console shows the text, for at most 10 s
shows() {
  for _ in $(seq 100); do screen | grep -q -- "$1" && return 0; sleep 0.1; done
  return 1
}
rm -f "$work/live-exit.txt"
tmux new-session -d -s "$tmux_session" -x 100 -y 30 \
  "cd '$work' && wine '$bin/snowstar-play.exe' songs/intro.mod songs/fixture.mod; echo \"exit \$?\" >live-exit.txt; sleep 60"
if ! shows " 1/2 "; then
  bad "the live player shows no status"; screen
else
  tmux send-keys -t "$tmux_session" n
  if shows " 2/2 "; then ok "n plays the next file"; else bad "n did nothing"; screen; fi
  tmux send-keys -t "$tmux_session" p
  if shows " 1/2 "; then ok "p plays the previous file"; else bad "p did nothing"; screen; fi
  tmux send-keys -t "$tmux_session" q
  for _ in $(seq 100); do [ -s "$work/live-exit.txt" ] && break; sleep 0.1; done
  if grep -q "^exit 0$" "$work/live-exit.txt" 2>/dev/null; then
    ok "q ends the player (exit 0)"
  else
    bad "q did not end the player: $(cat "$work/live-exit.txt" 2>/dev/null)"
  fi
fi
tmux kill-session -t "$tmux_session" 2>/dev/null || true

echo "windows: $pass passed, $fail failed"
[ "$fail" -eq 0 ]
