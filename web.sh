#!/usr/bin/env bash
# Builds the show for the browser into build-web/ and serves build-web/site/ on 127.0.0.1.
#   ./web.sh            build, then serve (prints the address; Ctrl+C stops)
#   ./web.sh --build    build only
#   ./web.sh --port N   serve on port N (default: the first free one from 8000)
#   ./web.sh --native DIR   take the show's data and tools from the native build in DIR
#                           (e.g. build-test) instead of building them in build-web/native
set -euo pipefail
cd "$(dirname "$0")"
build_only=0
port=""
native=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build_only=1 ;;
    --port) shift; port="${1:-}"; [[ "$port" =~ ^[0-9]{1,5}$ ]] || { echo "web.sh: --port needs a number" >&2; exit 2; } ;;
    --native) shift; native="${1:-}"; [ -d "$native" ] || { echo "web.sh: --native needs a build folder" >&2; exit 2; } ;;
    -h|--help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "web.sh: unknown option $1 (see ./web.sh --help)" >&2; exit 2 ;;
  esac
  shift
done

scripts/deps.sh emscripten binaryen python3
# Debian's emscripten finds its JavaScript helpers (acorn and others) here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
cache=$(em-config CACHE 2>/dev/null || true)
if [ -z "$cache" ] || [ ! -w "$cache" ]; then
  export EM_CACHE="$PWD/build-web/emcache"  # the system's cache is read-only for this user
fi

jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
top=$PWD
out=$top/build-web

# The show's data, module and star object, the tail tool and the icons, built for this machine.
native_targets=(snowstar_assets snowstar_music snowstar_star_bin snowstar-wasm-tail snowstar_icons)
if [ -n "$native" ]; then
  native=$(cd "$native" && pwd)
else
  native=$out/native
  cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSNOWSTAR_TESTS=OFF \
        -DSNOWSTAR_SDL=OFF -DSNOWSTAR_WERROR=OFF >/dev/null
fi
cmake --build "$native" -j "$jobs" --target "${native_targets[@]}"

# The console font, uncompressed: the page's module has no zlib.
font_gz=/usr/share/consolefonts/default8x16.psf.gz
font=$out/font/default8x16.psf
mkdir -p "$out/font"
if [ ! -f "$font" ] || [ "$font_gz" -nt "$font" ]; then
  gzip -dc "$font_gz" > "$font.tmp" && mv "$font.tmp" "$font"
fi

mkdir -p "$out/wasm"
if ! emcmake cmake -S host/web -B "$out/wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release \
       -DSNOWSTAR_NATIVE_DIR="$native" -DSNOWSTAR_FONT="$font" -DSNOWSTAR_SITE_DIR="$out/site" \
       >"$out/wasm/configure.log" 2>&1; then
  cat "$out/wasm/configure.log" >&2
  echo "web.sh: configuring the WebAssembly build failed" >&2
  exit 1
fi
cmake --build "$out/wasm" -j "$jobs"

size=$(du -cb "$out"/site/* | tail -1 | cut -f1)
if [ "$size" -gt $((1200 * 1024)) ]; then
  echo "web.sh: the site is $size bytes, more than 1200 KB" >&2
  exit 1
fi
echo "site: $out/site ($((size / 1024)) KB)"
[ "$build_only" -eq 1 ] && exit 0

if [ -z "$port" ]; then
  port=$(python3 - <<'PY'
import socket
for p in range(8000, 8100):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", p))
    except OSError:
        continue
    finally:
        s.close()
    print(p)
    break
PY
)
  [ -n "$port" ] || { echo "web.sh: no free port in 8000-8099; give one with --port" >&2; exit 1; }
fi
echo "Snowstar is at http://127.0.0.1:$port/ (Ctrl+C stops the server)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$out/site"
