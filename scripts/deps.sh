#!/usr/bin/env bash
# Installs the Debian packages a Snowstar build needs, when any is missing.
# As root directly, with sudo otherwise; else prints the one command to run.
set -euo pipefail

snowstar_packages=(g++ cmake ninja-build pkg-config libsdl2-dev libx11-dev libgtest-dev libgmock-dev
                   libbenchmark-dev zlib1g-dev libpng-dev libsoxr-dev libflac-dev console-data
                   libavformat-dev libavcodec-dev libavutil-dev libebur128-dev)

snowstar_install_deps() {
  local missing=()
  for p in "${snowstar_packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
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
}
