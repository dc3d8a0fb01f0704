#!/usr/bin/env bash
# Builds Snowstar and runs the intro.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DSNOWSTAR_TESTS=OFF -DSNOWSTAR_WERROR=OFF >/dev/null
cmake --build build --target snowstar
exec ./build/host/sdl/snowstar "$@"
