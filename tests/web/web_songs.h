// Songs for the web player's tests, built in code: a 16-channel S3M (the card below
// 44100 Hz, so the render goes through the resampler) and an 8-channel XM with a volume
// envelope and a sliding note, each a few seconds long and sounding from its first row.
#pragma once
#include <cstdint>
#include <vector>

#include "mod_fixture.h"
#include "xm_fixture.h"

namespace websongs {

// Two patterns of chords on 16 channels, with volume slides and a vibrato.
inline songfix::Bytes ChordsS3m() {
  songfix::S3mSong s;
  s.title = "sixteen voices";
  s.channel_settings.fill(255);
  for (int c = 0; c < 16; ++c) s.channel_settings[size_t(c)] = uint8_t(c % 2 ? 8 + c / 2 : c / 2);
  s.orders = {0, 1, 0, 255};
  for (uint8_t length : {32, 48}) {
    songfix::S3mSample smp;
    for (int k = 0; k < length; ++k) smp.data.push_back(uint8_t(k < length / 2 ? 0xC0 : 0x40));
    smp.loop_end = length;
    smp.flags = 1;
    smp.volume = 40;
    s.samples.push_back(smp);
  }
  const int16_t notes[8] = {0x40, 0x44, 0x47, 0x50, 0x34, 0x37, 0x52, 0x55};
  for (int p = 0; p < 2; ++p) {
    songfix::S3mPattern& pat = s.patterns.emplace_back();
    for (int row = 0; row < 64; row += 16)
      for (uint8_t c = 0; c < 16; ++c) {
        const int16_t note = int16_t(notes[(c + row / 16 + p) % 8] + (c / 8) * 0x10);
        pat.entries.push_back({uint8_t(row), c, note, uint8_t(1 + c % 2), int16_t(24 + c), -1, 0});
        pat.entries.push_back({uint8_t(row + 4), c, -1, 0, -1, 4, 0x02});  // D: slide down
      }
    pat.entries.push_back({8, 0, -1, 0, -1, 8, 0x46});  // H: vibrato
  }
  return songfix::BuildS3m(s);
}

// One pattern of 8 channels: a rising line over held notes, the notes fading in and out
// along the instrument's envelope, one sliding up.
inline xmfix::Bytes EnvelopeXm() {
  xmfix::XmSongSpec s;
  s.name = "eight voices";
  s.channels = 8;
  s.orders = {0, 0};
  const int p = s.AddPattern(64);
  xmfix::XmSample wave;
  for (int k = 0; k < 64; ++k)
    wave.frames.push_back(int16_t(k < 32 ? 90 - k * 5 : -70 + (k - 32) * 5));
  wave.loop = 1;
  wave.loop_length = 64;
  wave.volume = 48;
  xmfix::XmInstrumentSpec ins = xmfix::OneSampleInstrument(wave);
  ins.volume.points = {{0, 0}, {8, 64}, {40, 32}, {120, 0}};
  ins.volume.flags = 1;
  s.instruments.push_back(ins);
  for (int row = 0; row < 64; row += 4) {
    const int c = (row / 4) % 8;
    s.At(p, row, c) = {xmfix::XmNoteNumber(4, (row / 4 * 5) % 12), 1, 0, 0, 0};
  }
  s.At(p, 0, 7) = {xmfix::XmNoteNumber(3, 0), 1, 0, 1, 0x08};  // 1xx: slide up
  return xmfix::WriteXm(s);
}

}  // namespace websongs
