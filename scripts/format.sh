#!/usr/bin/env bash
# The C++ sources in the house style of .clang-format.
#   scripts/format.sh           formats every tracked C++ file in place
#   scripts/format.sh --check   changes nothing; lists the files that differ, fails if any do
#   scripts/format.sh FILE...   formats those files only
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14  # one version: another formats some lines differently
command -v "$format" >/dev/null || scripts/deps.sh clang-format-14

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.cc' '*.h' '*.hpp')
fi

if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P 8 "$format" -i --style=file
  exit 0
fi
differ=0
for f in "${files[@]}"; do
  if ! "$format" --style=file "$f" | cmp -s - "$f"; then
    echo "not formatted: $f (scripts/format.sh $f)"
    differ=1
  fi
done
if [ "$differ" -ne 0 ]; then
  echo "format.sh: files differ from .clang-format's style; run scripts/format.sh" >&2
fi
exit "$differ"
