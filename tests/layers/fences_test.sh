#!/usr/bin/env bash
# The fence check itself: a clean tree passes, and each kind of crossing, planted in a
# small tree of its own, fails with a message naming the file.
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# plant NAME FILE LINE EXPECTED: a tree with one file holding LINE must fail naming FILE.
plant() {
  local tree=$work/$1 file=$2 line=$3
  mkdir -p "$tree/pc" "$tree/gfx" "$tree/player" "$tree/intro" "$tree/host/sdl"
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s\n' "$line" > "$tree/$file"
  if out=$(bash "$check" "$tree" 2>&1); then
    echo "FAIL $1: the check passed"; failures=$((failures + 1))
  elif ! grep -q "$file" <<<"$out"; then
    echo "FAIL $1: the message does not name $file: $out"; failures=$((failures + 1))
  fi
}

clean=$work/clean
mkdir -p "$clean/pc" "$clean/gfx" "$clean/intro" "$clean/host/sdl"
printf '#include "pc/bus.h"\n#include "gfx/vga.h"\n' > "$clean/intro/a.cpp"
printf '#include <SDL.h>\n#include "intro/intro.h"\n' > "$clean/host/sdl/b.cpp"
printf '#include "bus.h"\n#include <cstdint>\n#include <sys/mman.h>\n' > "$clean/pc/c.cpp"
printf '#include "pc/cpu.h"\n#include "pc/pic_delivery.h"\n#include "pc/bios_vectors.h"\n' > "$clean/pc/cpu.cpp"
printf '#include "pc/machine.h"\n#include <pc/host.h>\n' > "$clean/pc/machine.cpp"
printf '#include <player/song.h>\n#include <gtest/gtest.h>\n' > "$clean/intro/d.cpp"
mkdir -p "$clean/playback" "$clean/tools/t"
printf '#include "host/common/wav_writer.h"\n#include "player/song.h"\n' > "$clean/playback/e.cpp"
printf '#include "playback/run.h"\n' > "$clean/tools/t/f.cpp"
bash "$check" "$clean" >/dev/null || { echo "FAIL clean tree refused"; failures=$((failures + 1)); }

plant gfx_intro gfx/end.cpp '#include "intro/show_data.h"'
plant pc_player pc/card.cpp '#include "player/gus.h"'
plant player_gfx player/x.h '#  include "gfx/vga.h"'
plant sdl_in_pc pc/video.cpp '#include <SDL.h>'
plant sdl2_in_tool tools/t/main.cpp '#include <SDL2/SDL_audio.h>'
plant tail_offset intro/star.cpp 'extern uint32_t& StarOffset;'
plant angle_pc_player pc/pit.cpp '#include <player/song.h>'
plant angle_gfx_intro gfx/pal.h '  #  include <intro/show_data.h>'
plant device_machine pc/vga.cpp '#include "pc/machine.h"'
plant device_machine_angle pc/gf1.h '#include <pc/machine.h>'
plant device_machine_beside pc/bios.cpp '#include "machine.h"'
plant cpu_pic pc/cpu.cpp '#include "pc/pic.h"'
plant cpu_bios pc/cpu.cpp '#include "pc/bios_timer.h"'
plant voice_card pc/gf1_voice.cpp '#include "pc/gf1.h"'
plant playback_app playback/run.cpp '#include "apps/play/options.h"'
plant playback_sdl_host playback/out.cpp '#include "host/sdl/audio_out.h"'
plant tool_app tools/music/render.cpp '#include "apps/play/songs.h"'
plant bench_app bench/seq/b.cpp '#include <apps/play/live.h>'

[ "$failures" -eq 0 ] && echo "fences hold"
exit "$failures"
