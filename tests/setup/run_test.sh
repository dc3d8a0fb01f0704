#!/usr/bin/env bash
# ./run.sh ARGS hands its arguments to the intro, each as given (spaces and all). run.sh is
# run from a copy of the tree's top with its installer, CMake and the intro stood in for by
# scripts that say what they were asked, so nothing is built or installed.
# Usage: run_test.sh RUN_SH
set -u
run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/top/scripts" "$work/top/build/host/sdl" "$work/bin"
cp "$run" "$work/top/run.sh"
printf '#!/bin/sh\nexit 0\n' >"$work/top/scripts/deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
printf '#!/bin/sh\nfor a in "$@"; do echo "arg: $a"; done\n' >"$work/top/build/host/sdl/snowstar"
chmod +x "$work/top/scripts/deps.sh" "$work/bin/cmake" "$work/top/build/host/sdl/snowstar"
fail() { echo "FAILED: $*"; exit 1; }
out=$(cd / && PATH="$work/bin:$PATH" bash "$work/top/run.sh" --scale integer --version "two words")
echo "$out"
[ "$out" = "$(printf 'arg: --scale\narg: integer\narg: --version\narg: two words')" ] ||
  fail "run.sh did not pass its arguments as given"
out=$(cd / && PATH="$work/bin:$PATH" bash "$work/top/run.sh")
[ -z "$out" ] || fail "run.sh without arguments passed some: $out"
echo "ok: run.sh passes its arguments to the intro"
