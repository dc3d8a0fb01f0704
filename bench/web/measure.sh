#!/usr/bin/env bash
# Measures the show in headless Chromium: the time from navigation to the first picture
# on the canvas, and the renderer processes' CPU while the show plays, against the
# native desktop host's CPU over the same time under Xvfb.
#   bench/web/measure.sh [BUILD_DIR] [SECONDS]   (BUILD_DIR with host/sdl/snowstar; default build-test)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-test}
secs=${2:-10}
site=build-web/site
[ -f "$site/snowstar.wasm" ] || ./web.sh --build
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done

sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
chromium --headless=new "${sandbox[@]}" --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --disable-quic --user-data-dir="$work/profile" \
  --remote-debugging-port=0 about:blank >/dev/null 2>&1 &
browser=$!
pids+=($browser)
for _ in $(seq 200); do [ -s "$work/profile/DevToolsActivePort" ] && break; sleep 0.05; done
echo "== browser (headless Chromium, $secs s of the show)"
node bench/web/measure.mjs "$work/profile" "http://127.0.0.1:$port/index.html" "$secs" "$browser"

snowstar=$build/host/sdl/snowstar
if [ ! -x "$snowstar" ]; then
  echo "no $snowstar: the native comparison needs a build with the desktop host"
  exit 0
fi
echo "== native desktop host (Xvfb, SDL's dummy audio, $secs s)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
DISPLAY=":$(head -n1 "$work/display")" SDL_AUDIODRIVER=dummy "$snowstar" >/dev/null 2>&1 &
show=$!
pids+=($show)
sleep 1
c0=$(awk '{print $14 + $15}' "/proc/$show/stat")
sleep "$secs"
c1=$(awk '{print $14 + $15}' "/proc/$show/stat")
awk -v c="$((c1 - c0))" -v hz="$(getconf CLK_TCK)" -v s="$secs" \
  'BEGIN { printf "desktop host CPU: %.1f %% of one core\n", 100 * c / hz / s }'
