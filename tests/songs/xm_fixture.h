// Test fixture: a small XM (FastTracker 2, version 0104) writer, for songs built in code.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xmfix {

using Bytes = std::vector<uint8_t>;

struct XmCell {
  uint8_t note = 0;  // 1..96, 97 key off, 0 none
  uint8_t instrument = 0;
  uint8_t volume = 0;  // the volume column's byte
  uint8_t effect = 0;  // 0..35 (G = 16 ...)
  uint8_t param = 0;
};

struct XmPattern {
  uint16_t rows = 64;
  std::vector<XmCell> cells;  // rows x channels, row after row
};

struct XmSample {
  std::vector<int16_t> frames;  // 8-bit samples hold -128..127
  bool wide = false;
  uint8_t loop = 0;                          // 0 none, 1 forward, 2 ping-pong
  uint32_t loop_start = 0, loop_length = 0;  // frames
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t pan = 128;
  int8_t relative_note = 0;
  std::string name = "sample";
};

struct XmEnvelopeSpec {
  std::vector<std::pair<uint16_t, uint16_t>> points;  // (tick, value)
  uint8_t sustain = 0, loop_start = 0, loop_end = 0;
  uint8_t flags = 0;  // 1 on, 2 sustain, 4 loop
};

struct XmInstrumentSpec {
  std::string name = "instrument";
  std::vector<XmSample> samples;
  uint8_t map[96] = {};  // note -> sample
  XmEnvelopeSpec volume, pan;
  uint16_t fadeout = 0;
  uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
};

struct XmSongSpec {
  std::string name = "xm fixture";
  uint16_t channels = 4;
  uint16_t speed = 6, tempo = 125;
  bool linear = true;
  uint16_t restart = 0;
  std::vector<uint8_t> orders = {0};
  std::vector<XmPattern> patterns;
  std::vector<XmInstrumentSpec> instruments;

  // An empty pattern of rows rows; returns its number.
  int AddPattern(uint16_t rows = 64) {
    XmPattern p;
    p.rows = rows;
    p.cells.resize(size_t(rows) * channels);
    patterns.push_back(p);
    return int(patterns.size()) - 1;
  }
  XmCell& At(int pattern, int row, int channel) {
    return patterns.at(size_t(pattern)).cells.at(size_t(row) * channels + size_t(channel));
  }
};

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutText(Bytes& b, const std::string& s, size_t n) {
  for (size_t k = 0; k < n; k++) b.push_back(k < s.size() ? uint8_t(s[k]) : 0);
}

// The packed form of a pattern: every cell with the mask byte, or the whole five bytes
// when all fields are there (the unpacked form), as the tracker writes them.
inline Bytes PackPattern(const XmPattern& p) {
  Bytes out;
  for (const XmCell& c : p.cells) {
    const uint8_t f[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
    uint8_t mask = 0;
    for (int k = 0; k < 5; k++) {
      if (f[k] != 0) mask |= uint8_t(1 << k);
    }
    if (mask == 0x1F && c.note < 0x80) {
      out.insert(out.end(), f, f + 5);
      continue;
    }
    out.push_back(uint8_t(0x80 | mask));
    for (int k = 0; k < 5; k++) {
      if (mask & (1 << k)) out.push_back(f[k]);
    }
  }
  return out;
}

inline void PutEnvelopePoints(Bytes& b, const XmEnvelopeSpec& e) {
  for (size_t k = 0; k < 12; k++) {
    Put16(b, k < e.points.size() ? e.points[k].first : 0);
    Put16(b, k < e.points.size() ? e.points[k].second : 0);
  }
}

inline Bytes WriteXm(const XmSongSpec& s) {
  Bytes b;
  PutText(b, "Extended Module: ", 17);
  PutText(b, s.name, 20);
  b.push_back(0x1A);
  PutText(b, "fixture writer", 20);
  Put16(b, 0x0104);
  Put32(b, 276);
  Put16(b, uint32_t(s.orders.size()));
  Put16(b, s.restart);
  Put16(b, s.channels);
  Put16(b, uint32_t(s.patterns.size()));
  Put16(b, uint32_t(s.instruments.size()));
  Put16(b, s.linear ? 1 : 0);
  Put16(b, s.speed);
  Put16(b, s.tempo);
  for (size_t k = 0; k < 256; k++) b.push_back(k < s.orders.size() ? s.orders[k] : 0);
  for (const XmPattern& p : s.patterns) {
    const Bytes packed = PackPattern(p);
    Put32(b, 9);
    b.push_back(0);
    Put16(b, p.rows);
    Put16(b, uint32_t(packed.size()));
    b.insert(b.end(), packed.begin(), packed.end());
  }
  for (const XmInstrumentSpec& ins : s.instruments) {
    const size_t start = b.size();
    Put32(b, 263);
    PutText(b, ins.name, 22);
    b.push_back(0);
    Put16(b, uint32_t(ins.samples.size()));
    if (ins.samples.empty()) {
      b.resize(start + 29, 0);
      b[start] = 29;
      b[start + 1] = b[start + 2] = b[start + 3] = 0;
      continue;
    }
    Put32(b, 40);
    b.insert(b.end(), ins.map, ins.map + 96);
    PutEnvelopePoints(b, ins.volume);
    PutEnvelopePoints(b, ins.pan);
    b.push_back(uint8_t(ins.volume.points.size()));
    b.push_back(uint8_t(ins.pan.points.size()));
    for (const XmEnvelopeSpec* e : {&ins.volume, &ins.pan}) {
      b.push_back(e->sustain);
      b.push_back(e->loop_start);
      b.push_back(e->loop_end);
    }
    b.push_back(ins.volume.flags);
    b.push_back(ins.pan.flags);
    b.push_back(ins.vibrato_type);
    b.push_back(ins.vibrato_sweep);
    b.push_back(ins.vibrato_depth);
    b.push_back(ins.vibrato_rate);
    Put16(b, ins.fadeout);
    b.resize(start + 263, 0);
    for (const XmSample& sm : ins.samples) {
      const uint32_t unit = sm.wide ? 2 : 1;
      Put32(b, uint32_t(sm.frames.size()) * unit);
      Put32(b, sm.loop_start * unit);
      Put32(b, sm.loop_length * unit);
      b.push_back(sm.volume);
      b.push_back(uint8_t(sm.finetune));
      b.push_back(uint8_t(sm.loop | (sm.wide ? 0x10 : 0)));
      b.push_back(sm.pan);
      b.push_back(uint8_t(sm.relative_note));
      b.push_back(0);
      PutText(b, sm.name, 22);
    }
    for (const XmSample& sm : ins.samples) {
      int32_t last = 0;
      for (int16_t f : sm.frames) {
        const int32_t delta = f - last;
        last = f;
        if (sm.wide) {
          Put16(b, uint16_t(delta));
        } else {
          b.push_back(uint8_t(delta));
        }
      }
    }
  }
  return b;
}

// One instrument of one sample playing on every note.
inline XmInstrumentSpec OneSampleInstrument(XmSample sample) {
  XmInstrumentSpec ins;
  ins.samples.push_back(std::move(sample));
  return ins;
}

// A sample of n frames of a bumpy ramp (8-bit or 16-bit).
inline XmSample RampSample(uint32_t n, bool wide) {
  XmSample s;
  s.wide = wide;
  for (uint32_t i = 0; i < n; i++) {
    const int32_t v = wide ? int32_t((i * 2311) % 60000) - 30000 : int32_t((i * 37) % 250) - 125;
    s.frames.push_back(int16_t(v));
  }
  return s;
}

// The XM note number of octave o, semitone s (C-4 = 49).
constexpr uint8_t XmNoteNumber(int octave, int semitone) {
  return uint8_t(octave * 12 + semitone + 1);
}

}  // namespace xmfix
