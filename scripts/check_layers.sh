#!/usr/bin/env bash
# Fails when an #include crosses a fence between the layers:
#   pc/                 includes only pc/
#   gfx/                includes gfx/ and pc/
#   player/             includes player/ and pc/
#   intro/              includes intro/, gfx/, player/ and pc/
#   playback/           includes playback/, player/, pc/ and host/common/
#   tools/ and bench/   include nothing from apps/ (the programs)
#   SDL                 only under host/ (and the few files listed below)
#   ModuleOffset and StarOffset are declared only in player/program_tail.h.
#   No file of pc/ but machine.cpp includes pc/machine.h: the devices are handed what
#   they feed at power-on (pc/host.h) and never reach up to the machine.
#   Inside pc/, nothing points back up: the processor (pc/cpu*) includes of the devices
#   only the parts it calls (pc/bios_vectors.h, pc/pic_delivery.h), and the card's voice
#   model (pc/gf1_voice*) not the card (pc/gf1.h).
# Both include forms count: "pc/x.h" and <pc/x.h> (the tree root is on the include path,
# so an angle-bracket include of a project folder reaches the project's own files).
# Usage: scripts/check_layers.sh [source tree]; prints every crossing, exit 1 if any.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
status=0
fail() { echo "check_layers: $*"; status=1; }

# SDL outside host/, by design: the benchmark that measures bare SDL presentation as the
# baseline for the host's.
sdl_allowed=(bench/live/bare_present.cpp)

# allowed_dirs <layer>: the folders a layer's files may include from.
allowed_dirs() {
  case $1 in
    pc) echo "pc" ;;
    gfx) echo "gfx pc" ;;
    player) echo "player pc" ;;
    intro) echo "intro gfx player pc" ;;
    playback) echo "playback player pc host" ;;
  esac
}

sources() { find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort; }

# The project's top folders: an angle-bracket include that starts with one of them is
# the project's own file, not a system header.
project_dirs="pc gfx player intro playback host apps tools tests bench fuzz"

# includes FILE: each project include of FILE, one a line, as written between the quotes
# or brackets (a system header in brackets is left out).
includes() {
  local line inc
  while IFS= read -r line; do
    if [[ $line =~ \#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
      echo "${BASH_REMATCH[1]}"
    elif [[ $line =~ \#[[:space:]]*include[[:space:]]*\<([^\>]*)\> ]]; then
      inc=${BASH_REMATCH[1]}
      for d in $project_dirs; do [[ $inc == "$d"/* ]] && echo "$inc"; done
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$1" || true)
}

for layer in pc gfx player intro playback; do
  allowed=$(allowed_dirs "$layer")
  while IFS= read -r file; do
    while IFS= read -r inc; do
      case $inc in
        */*) dir=${inc%%/*} ;;
        *) dir=$layer ;;  # a header beside the file
      esac
      ok=0
      for a in $allowed; do [ "$dir" = "$a" ] && ok=1; done
      [ $ok -eq 1 ] || fail "$file includes \"$inc\": $layer/ may include only from: $allowed"
      if [ "$layer" = playback ] && [ "$dir" = host ] && [[ $inc != host/common/* ]]; then
        fail "$file includes \"$inc\": playback/ may include only host/common/ of the hosts"
      fi
      if [ "$layer" = pc ]; then
        local_inc=${inc#pc/}
        case $file in
          pc/cpu.cpp | pc/cpu.h | pc/cpu_control.h)
            case $local_inc in
              cpu.h | cpu_control.h | bios_vectors.h | pic_delivery.h | invariant.h) ;;
              *) fail "$file includes \"$inc\": the processor calls a device only through its part for the processor" ;;
            esac ;;
          pc/gf1_voice.cpp | pc/gf1_voice.h)
            [ "$local_inc" = gf1.h ] && fail "$file includes \"$inc\": the voice model sits below the card" ;;
        esac
      fi
      if [ "$layer" = pc ] && [ "$file" != pc/machine.cpp ] &&
         { [ "$inc" = pc/machine.h ] || { [ "$inc" = machine.h ] && [ "$(dirname "$file")" = pc ]; }; }; then
        fail "$file includes \"$inc\": a device is handed its sink at power-on (pc/host.h)"
      fi
    done < <(includes "$file")
  done < <(sources "$layer")
done

# The programs are the top: no tool or benchmark builds on one.
while IFS= read -r file; do
  while IFS= read -r inc; do
    [[ $inc == apps/* ]] && fail "$file includes \"$inc\": tools/ and bench/ use playback/, not apps/"
  done < <(includes "$file")
done < <(sources tools bench)

while IFS= read -r hit; do
  file=${hit%%:*}
  case $file in host/*) continue ;; esac
  skip=0
  for a in "${sdl_allowed[@]}"; do [ "$file" = "$a" ] && skip=1; done
  [ $skip -eq 1 ] || fail "$file includes SDL: only host/ does"
done < <(grep -rEn --include='*.cpp' --include='*.h' \
           '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL2/)?SDL[_.a-z0-9]*\.h[>"]' \
           pc gfx player intro playback host apps tools bench fuzz tests 2>/dev/null || true)

while IFS= read -r hit; do
  file=${hit%%:*}
  [ "$file" = player/program_tail.h ] || fail "$file declares a tail offset: only player/program_tail.h does"
done < <(grep -rEn --include='*.cpp' --include='*.h' \
           'extern[[:space:]].*\b(ModuleOffset|StarOffset)\b' pc gfx player intro playback host apps tools bench fuzz tests 2>/dev/null | sed 's|^\./||' || true)

[ $status -eq 0 ] && echo "check_layers: no include crosses a fence"
exit $status
