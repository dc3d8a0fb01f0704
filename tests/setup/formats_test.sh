#!/usr/bin/env bash
# Every place that says what snowstar-play plays names every format it plays, and none of
# them among the formats it does not: its man page (name line, description, input notes),
# the package's description, its --help and the README.
# Usage: formats_test.sh SOURCE_DIR SNOWSTAR_PLAY
set -u
top=$1
play=$2
fail() { echo "FAILED: $*"; exit 1; }
formats="MOD S3M XM"
# IT joins the list once the player reads it: its loader is the sign.
[ -f "$top/player/load_it.cpp" ] && formats="$formats IT"
has_all() {  # TEXT WHERE
  for f in $formats; do grep -qw "$f" <<<"$1" || fail "$2 does not name $f: $1"; done
}
man=$(sed -n '/^\.SH NAME/,/^\.SH/p' "$top/apps/play/snowstar-play.1" | tr '\n' ' ')
has_all "$man" "the man page's name line"
others=$(tr '\n' ' ' <"$top/apps/play/snowstar-play.1" | grep -io "other trackers' formats ([^)]*)")
[ -n "$others" ] || fail "the man page no longer names the formats it does not play"
for f in $formats; do
  grep -qw "$f" <<<"$others" && fail "the man page lists $f among the formats it does not play: $others"
done
package=$(sed -n '/CPACK_DEBIAN_PACKAGE_DESCRIPTION/,/")/p' "$top/packaging/CMakeLists.txt" | tr '\n' ' ')
has_all "$(grep -o 'snowstar-play, which plays[^,]*,[^,]*' <<<"$package")" "the package's description"
help=$("$play" --help 2>&1 | head -n 12 | tr '\n' ' ')
has_all "$help" "snowstar-play --help"
readme=$(grep -o 'snowstar-play FILE...` — plays [^;]*' "$top/README.md")
has_all "$readme" "the README"
echo "ok: $formats named wherever the player's formats are"
