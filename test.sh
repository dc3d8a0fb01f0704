#!/usr/bin/env bash
# Builds Snowstar with its test suite and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
# dbus-daemon and playerctl: the media keys on a session bus of their own; tmux: the live screen
scripts/deps.sh xvfb xdotool imagemagick sox ffmpeg chromium emscripten binaryen python3 \
  dbus-daemon playerctl tmux
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSNOWSTAR_TESTS=ON -DSNOWSTAR_WERROR=ON
cmake --build build-test
./web.sh --build --native build-test  # the site the browser test opens
# A test that fails is run once more before it counts: the window, sound-device and
# browser tests run in real time beside the rest, and a loaded machine can starve one.
# A real fault fails both times.
ctest --test-dir build-test --output-on-failure -j "$(nproc)" --repeat until-pass:2
