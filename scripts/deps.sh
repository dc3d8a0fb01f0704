#!/usr/bin/env bash
# Installs the Debian packages a Snowstar build needs, and any named, when missing:
#   scripts/deps.sh [PACKAGE...]
# As root directly, with sudo otherwise; else prints the one command to run and exits 1.
# Run it as a program (run.sh, test.sh and web.sh do); it changes nothing in the shell
# that starts it.
if [ -n "${BASH_SOURCE[0]:-}" ] && [ "${BASH_SOURCE[0]}" != "$0" ]; then
  # Sourced (". scripts/deps.sh"): say how to run it instead, and leave the shell alone.
  echo "snowstar: run scripts/deps.sh as a program (scripts/deps.sh [PACKAGE...]), not with '.'" >&2
  return 1
fi
set -euo pipefail

case "${1:-}" in
  -h|--help) sed -n '2,6s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac

packages=(g++ cmake ninja-build pkg-config libsdl2-dev libx11-dev libgtest-dev libgmock-dev
          libbenchmark-dev zlib1g-dev libpng-dev libsoxr-dev libflac-dev console-data
          libavformat-dev libavcodec-dev libavutil-dev libebur128-dev libdbus-1-dev)

missing=()
for p in "${packages[@]}" "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  echo "snowstar: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  echo "snowstar: installing ${missing[*]} with sudo"
  sudo DEBIAN_FRONTEND=noninteractive apt-get update -qq || true
  sudo DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
else
  echo "snowstar: missing packages; run this, then try again:" >&2
  echo "  sudo ${cmd[*]}" >&2
  exit 1
fi
