#!/usr/bin/env bash
# Static analysis of the program folders with cppcheck; any finding fails.
# scripts/cppcheck-suppressions.txt lists the findings that are known false, each with
# its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v cppcheck >/dev/null || scripts/deps.sh cppcheck
cppcheck --quiet --std=c++20 --language=c++ -j 8 -I . \
  --enable=warning,performance,portability --inline-suppr \
  --suppressions-list=scripts/cppcheck-suppressions.txt \
  --template='{file}:{line}: {severity} ({id}): {message}' \
  --error-exitcode=1 pc gfx player intro playback host apps
