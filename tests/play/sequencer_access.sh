#!/usr/bin/env bash
# Fails when a file outside the program layer touches a variable of the sequencer: the
# globals player/sequencer.h declares (the channel records, song position, clock and the
# global volume), the XM channel records, the song's rules and passes, and the voice
# layer's records. Hosts, programs, the playback core and tools neither read nor write
# them: they steer and watch the player through its control surface (player/control.h).
# Benchmarks and fuzz targets, which measure the player's insides, may read but not write.
# Usage: sequencer_access.sh [source tree].
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
externs() {
  [ -f "$1" ] || return 0
  sed -nE 's/^extern [^;(]*[ *]([A-Za-z_][A-Za-z0-9_]*)(\[[^]]*\])*;.*/\1/p' "$1"
}
names=$( (externs player/sequencer.h; externs player/sequencer_xm.h; externs player/voices.h
          externs player/sequencer_it.h
          echo GlobalVolume; echo SongRules; echo SongPasses) | sort -u | paste -sd'|')
# NAME, an index and a field, then an assignment (not ==) or ++/--; or ++/-- before it.
lead="(^|[^.>:A-Za-z0-9_])"  # not a field of another record, not a name in a scope
write="$lead($names)\\b(\\[[^]]*\\])*(\\.[A-Za-z_]+)?[[:space:]]*([-+*/%|&^]|<<|>>)?=([^=]|\$)"
step="($lead($names)\\b(\\[[^]]*\\])*(\\.[A-Za-z_]+)?[[:space:]]*(\\+\\+|--))|((\\+\\+|--)[[:space:]]*\\b($names)\\b)"
# Any use as a value: NAME followed by an index, a field, an operator or the end of an
# expression (so that prose in a help text, "Tempo is ...", is not taken for code).
read="$lead($names)\\b([[:space:]]*([]);,?<>=!&|^*/%+.[-]|\$))"
status=0
scan() {  # scan KIND PATTERN... over the folders after --
  local kind=$1
  shift
  local patterns=()
  while [ "$1" != -- ]; do
    patterns+=(-e "$1")
    shift
  done
  shift
  for dir in "$@"; do
    [ -d "$dir" ] || continue
    while IFS= read -r hit; do
      # The code before a trailing comment must hold the use itself.
      local code=${hit#*:*:}
      code=${code%%//*}
      grep -qE "${patterns[@]}" <<<"$code" || continue
      echo "sequencer_access: $hit: $kind a sequencer variable; use player/control.h"
      status=1
    done < <(grep -rEn --include='*.cpp' --include='*.h' "${patterns[@]}" "$dir" |
               grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' |
               grep -vE "^[^:]+:[0-9]+:[[:space:]]*($names),?[[:space:]]*(//.*)?\$" || true)
  done
}
scan writes "$write" "$step" -- apps host playback tools bench fuzz
scan reads "$read" -- apps host playback tools
[ $status -eq 0 ] && echo "sequencer_access: no file outside player/ touches a sequencer variable"
exit $status
