// snowstar-fuzz-xm-seeds DIR: writes small XM modules into DIR/xm as seeds for the XM
// fuzz targets: every command and volume-column command, envelopes with sustain and
// loop, 8- and 16-bit samples with forward and ping-pong loops, both frequency tables.
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <string>

#include "tests/songs/xm_fixture.h"

using namespace xmfix;

namespace {

void Save(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

XmInstrumentSpec Instrument(bool wide, uint8_t loop, bool envelopes) {
  XmSample s = RampSample(wide ? 300 : 500, wide);
  s.loop = loop;
  s.loop_start = 40;
  s.loop_length = loop != 0 ? 200 : 0;
  s.relative_note = wide ? -12 : 0;
  s.finetune = wide ? 20 : -30;
  XmInstrumentSpec ins = OneSampleInstrument(s);
  ins.samples.push_back(RampSample(64, !wide));
  for (int n = 0; n < 96; n++) ins.map[n] = uint8_t(n >= 60 ? 1 : 0);
  if (envelopes) {
    ins.volume = {{{0, 0}, {4, 64}, {10, 40}, {20, 50}, {30, 0}}, 2, 2, 3, 1 | 2 | 4};
    ins.pan = {{{0, 32}, {8, 0}, {16, 64}}, 1, 0, 2, 1 | 4};
    ins.fadeout = 900;
    ins.vibrato_type = 1;
    ins.vibrato_sweep = 5;
    ins.vibrato_depth = 6;
    ins.vibrato_rate = 30;
  }
  return ins;
}

// A song of n channels whose pattern runs effects first.. over its rows.
XmSongSpec EffectsSong(int channels, int first, bool linear) {
  XmSongSpec s;
  s.channels = uint16_t(channels);
  s.linear = linear;
  s.orders = {0, 1, 0};
  s.restart = 1;
  s.AddPattern(32);
  s.AddPattern(5);
  s.instruments = {Instrument(false, 1, true), Instrument(true, 2, true),
                   Instrument(false, 0, false)};
  static const uint8_t kVolumes[] = {0x10, 0x40, 0x50, 0x65, 0x73, 0x82, 0x91,
                                     0xA3, 0xB4, 0xC8, 0xD2, 0xE3, 0xF4, 0x00};
  for (int row = 0; row < 32; row++) {
    for (int c = 0; c < channels; c++) {
      XmCell& cell = s.At(0, row, c);
      if ((row + c) % 3 == 0) cell.note = uint8_t(1 + (row * 7 + c * 5) % 96);
      if (row % 8 == 5) cell.note = 97;
      if ((row + c) % 4 == 0) cell.instrument = uint8_t(1 + (row + c) % 3);
      cell.volume = kVolumes[(row + c) % 14];
      cell.effect = uint8_t((first + row + c) % 34);
      cell.param = uint8_t(row * 9 + c * 31);
    }
  }
  s.At(1, 4, 0) = {49, 1, 0, 0xD, 0x02};
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: snowstar-fuzz-xm-seeds DIR\n";
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/xm";
  mkdir(argv[1], 0755);
  mkdir(dir.c_str(), 0755);
  int k = 0;
  for (int first : {0, 11, 22, 30}) {
    Save(dir + "/seed-" + std::to_string(k++) + ".xm", WriteXm(EffectsSong(4, first, true)));
    Save(dir + "/seed-" + std::to_string(k++) + ".xm", WriteXm(EffectsSong(2, first + 5, false)));
  }
  // Extended commands E0..EF on one channel.
  XmSongSpec e = EffectsSong(1, 14, true);
  for (int row = 0; row < 32; row++) {
    e.At(0, row, 0).effect = 14;
    e.At(0, row, 0).param = uint8_t((row % 16) << 4 | (row % 5));
  }
  Save(dir + "/seed-" + std::to_string(k++) + ".xm", WriteXm(e));
  // An empty song of one row and a wide one of 32 channels.
  XmSongSpec tiny;
  tiny.channels = 1;
  tiny.AddPattern(1);
  Save(dir + "/seed-" + std::to_string(k++) + ".xm", WriteXm(tiny));
  Save(dir + "/seed-" + std::to_string(k++) + ".xm", WriteXm(EffectsSong(32, 3, true)));
  return 0;
}
