#!/usr/bin/env bash
# The sequencer-access check on planted trees: it fails on each kind of write outside
# player/, on reads in the hosts, programs, playback core and tools, and passes reads in
# benchmarks and fuzz targets, fields of other records, prose, comments and the player's own.
# Usage: sequencer_access_test.sh <sequencer_access.sh> <source tree>
set -uo pipefail
check=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0

# plant <expected exit> <folder> <line>
plant() {
  rm -rf "$tmp/tree"
  mkdir -p "$tmp/tree/player" "$tmp/tree/$2"
  cp "$src/player/sequencer.h" "$src/player/sequencer_xm.h" "$src/player/voices.h" "$tmp/tree/player/"
  printf '%s\n' "$3" >"$tmp/tree/$2/planted.cpp"
  bash "$check" "$tmp/tree" >/dev/null
  local got=$?
  if [ "$got" -ne "$1" ]; then
    echo "FAIL: '$3' in $2/: exit $got, expected $1"
    status=1
  fi
}

plant 1 apps "  NextOrder = 3;"
plant 1 host "  Channels[c].Enabled = 0;"
plant 1 tools "  TickCounter += 2;"
plant 1 bench "  ++PatternDelay;"
plant 1 fuzz "  Speed--;"
plant 1 apps "  GlobalVolume = 10;"
plant 1 apps "x = 1; PositionJumped = 1;"
plant 1 playback "  SongRules.Flow.LoopPerChannel = true;"
plant 1 playback "  if (!LoopRunning && seen) return;"
plant 1 apps "  if (NextOrder == 3) return;"
plant 1 apps "  const int s = Speed;"
plant 1 host "  Print(Channels[c].Volume);"
plant 1 tools "  const auto& x = XmChannels[0];"
plant 1 playback "  return TickCount > 3 ? 1 : 0;  // ticks"
plant 1 apps "  Show(GlobalVolume);"
plant 0 bench "  const int s = Speed;"
plant 0 fuzz "  if (TickCount < 10) return;"
plant 0 apps "  p.Speed = 6;"
plant 0 apps "  if (at.Looping) return;"
plant 0 apps "  case Key::NextOrder: break;"
plant 0 apps "  NextOrder,"
plant 0 apps "  Speed is counted in rows  // help text"
plant 0 apps "  int n = 0;  // as the song's GlobalVolume"
plant 0 apps "  // NextOrder = 3; as a comment"
plant 0 player "  NextOrder = 3;"
plant 0 intro "  GlobalVolume = 10;"
[ $status -eq 0 ] && echo "sequencer_access_test: every planted case as expected"
exit $status
