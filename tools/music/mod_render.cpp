// Reference renderer: a compact MOD sequencer driving a modelled wavetable card, to WAV.
#include "tools/music/mod_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "tools/music/music_model.h"

namespace music {

namespace {

const uint16_t kPeriods[60] = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906, 856, 808, 762,
    720,  678,  640,  604,  570,  538,  508,  480,  453,  428,  404, 381, 360, 339, 320,
    302,  285,  269,  254,  240,  226,  214,  202,  190,  180,  170, 160, 151, 143, 135,
    127,  120,  113,  107,  101,  95,   90,   85,   80,   75,   71,  67,  63,  60,  56};
const uint16_t kOctave4[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};
const int kFinetuneSpeed[16] = {8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
                                7895, 7941, 8046, 8107, 8169, 8232, 8280, 8325};
const uint16_t kVolumeTable[65] = {
    0,    1246, 1502, 1646, 1758, 1846, 1902, 1958, 2014, 2070, 2102, 2130, 2158, 2186,
    2214, 2242, 2270, 2298, 2326, 2344, 2358, 2372, 2386, 2400, 2414, 2428, 2442, 2456,
    2470, 2484, 2498, 2512, 2526, 2540, 2554, 2568, 2582, 2593, 2600, 2607, 2614, 2621,
    2628, 2635, 2642, 2649, 2656, 2663, 2670, 2677, 2684, 2691, 2698, 2705, 2712, 2719,
    2726, 2733, 2740, 2747, 2754, 2761, 2768, 2775, 2782};
const int kPanAtten[16] = {0, 32, 64, 96, 128, 144, 192, 224, 256, 336, 400, 480, 608, 736, 1024, 99999};
const int kDefaultPan[4] = {3, 12, 12, 3};
constexpr int kPlaybackRate = 7056;  // card rate value for 14 voices

struct Inst {
  std::vector<int8_t> data;  // with two guard bytes
  int length = 0, loop_start = 0, loop_end = 0, volume = 0, c4 = 8363;
  bool loop = false;
};

struct Cell { int note = 255, inst = 0, effect = 255, param = 0; };

struct Voice {
  const Inst* inst = nullptr;
  double pos = 0;
  bool stopped = true;
  int fc = 0;
  int vol = 0, target = 0;  // 12-bit log volume; ramping while vol != target
  int pan = 7;
};

struct Chan {
  int note = 255, base_note = 255, period = 0, target_period = 0, inst = 0, volume = 0;
  int gus_volume = 0, effect = 255, param = 0, delay = 0, porta_speed = 0, porta_mem = 0;
  int porta_up_mem = 0, slide_mem = 0, vib_param = 0, slide_step = 0, vib_pos = 0;
  int arp1 = 0, arp2 = 0, arp_step = 0;
  bool skip = false;
};

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); }

struct Player {
  std::vector<Inst> inst = std::vector<Inst>(32);
  std::vector<std::vector<Cell>> patterns;
  int song_length = 0;
  uint8_t order[128] = {};
  int global_volume = 64;
  Chan ch[4];
  Voice voice[4];
  int cur_order = 0, cur_row = 0, tick_counter = 0, next_order = 0, next_row = 0;
  bool jumped = false;
  int speed = 6, tick_reload = 80, countdown = 80;  // the countdown starts at one tick
  bool backward_jump = false, looped = false;

  static int NotePeriod(int note, int c4) {
    int b = kOctave4[(note & 15) % 12] * 16;
    int p = c4 == 8363 ? b >> (note >> 4) : static_cast<int>((static_cast<int64_t>(b) * 8363 >> (note >> 4)) / c4);
    return Clamp(p, 5, 32000);
  }
  static int ArpPeriod(int s, int o, int c4) {
    return static_cast<int>(((kOctave4[s] * 16) >> o) * 8363LL / c4);
  }
  static int Freq(int period) {
    if (period <= 0) return 0;
    return static_cast<int>(586580935LL / (static_cast<int64_t>(period) * (kPlaybackRate / 4))) & 0xFFFF;
  }
  int ToGus(int v) const { return (kVolumeTable[Clamp(v, 0, 64) * global_volume / 64] * 16 + 20000) & 0xFFFF; }

  void SetFreq(int c, int period) { voice[c].fc = Freq(period); }
  void SetVolume(int c, int w) {
    ch[c].volume = w;
    ch[c].gus_volume = ToGus(w);
    voice[c].vol = voice[c].target = ch[c].gus_volume >> 4;
  }
  void Ramp(int c, int to_high) { voice[c].target = to_high << 4; }
  void Play(int c, const Inst& in, int period) {
    Voice& v = voice[c];
    v.inst = &in;
    v.pos = std::min(2, in.length);
    v.stopped = in.length == 0;
    v.fc = Freq(period);
    v.vol = 0x4E0;
    v.target = (ch[c].gus_volume >> 8) << 4;
  }

  void ProcessRow() {
    const std::vector<Cell>& p = patterns[order[cur_order]];
    for (int c = 0; c < 4; ++c) {
      Chan& h = ch[c];
      const Cell& cell = p[cur_row * 4 + c];
      if (h.effect == 0 && h.base_note < 254) {
        h.note = h.base_note;
        h.period = ArpPeriod(h.base_note & 15, h.base_note >> 4, inst[h.inst].c4);
        SetFreq(c, h.period);
      }
      if (cell.note >= 254 && cell.inst == 0) continue;
      enum { kStart, kKeep, kDelay } mode = kStart;
      int vol = h.volume, note = h.note, in = cell.inst ? cell.inst : h.inst;
      if (cell.inst && cell.inst == h.inst) mode = kKeep;
      int c4 = inst[in].c4;
      if (cell.effect == 3 || cell.effect == 5) {
        mode = kKeep;
        if (cell.note < 254) { note = cell.note; h.target_period = NotePeriod(note, c4); }
      } else if (cell.note < 254) {
        note = cell.note;
        h.target_period = h.period = NotePeriod(note, c4);
        mode = kStart;
      }
      if (cell.inst) {
        vol = inst[in].volume;
        if (cell.inst != h.inst) mode = kStart;
      }
      h.skip = false;
      if (cell.effect == 12) {
        vol = std::min(cell.param, 64);
        h.effect = 12; h.param = vol; h.skip = true;
      } else if (cell.effect == 14 && cell.param == 0xC0) {
        voice[c].stopped = true;
        mode = kKeep;
      } else if (cell.effect == 14 && (cell.param >> 4) == 13) {
        mode = (cell.param & 15) ? kDelay : kStart;
      }
      h.volume = vol; h.note = h.base_note = note; h.inst = in;
      int old = h.gus_volume;
      h.gus_volume = ToGus(vol);
      (void)old;
      if (mode == kStart) Play(c, inst[in], h.period);
      else if (mode == kKeep) Ramp(c, h.gus_volume >> 8);
    }
  }

  void RowEffects() {
    const std::vector<Cell>& p = patterns[order[cur_order]];
    next_order = cur_order; next_row = cur_row; jumped = false;
    for (int c = 0; c < 4; ++c) {
      Chan& h = ch[c];
      if (h.skip) { h.skip = false; continue; }
      const Cell& cell = p[cur_row * 4 + c];
      int e = cell.effect, v = cell.param;
      h.delay = 0; h.effect = e; h.param = v;
      switch (e) {
        case 255: break;
        case 0: h.arp1 = v >> 4; h.arp2 = v & 15; h.arp_step = 0; h.base_note = h.note; break;
        case 1: if (v) h.porta_up_mem = v; h.param = h.porta_up_mem; h.delay = 2; break;
        case 2: if (v) h.porta_mem = v; h.param = h.porta_mem; h.delay = 2; break;
        case 3:
          if (v) h.porta_speed = v;
          h.param = h.porta_speed;
          if (h.period == h.target_period) h.effect = 255; else h.delay = 2;
          break;
        case 4: {
          int hi = (v >> 4) ? (v & 0xF0) : (h.vib_param & 0xF0);
          int lo = (v & 15) ? (v & 15) : (h.vib_param & 15);
          h.vib_param = h.param = hi | lo;
          break;
        }
        case 5: { int q = v ? v : h.slide_mem; if (q & 15) q &= 15; h.slide_mem = h.param = q; break; }
        case 6: case 10: {
          int q = v ? v : h.slide_mem;
          if (q & 15) { q &= 15; h.slide_step = -q; } else h.slide_step = q >> 4;
          h.slide_mem = h.param = q;
          if (e == 10) h.delay = 2;
          break;
        }
        case 11:
          if (v < song_length) {
            if (v <= cur_order) backward_jump = true;
            next_order = v;
            if (!jumped) next_row = 0;
            jumped = true;
          }
          break;
        case 12: SetVolume(c, std::min(v, 64)); h.param = std::min(v, 64); break;
        case 13: next_order = (cur_order + 1) & 255; next_row = (v >> 4) * 10 + (v & 15); jumped = true; break;
        case 14:
          if ((v >> 4) == 10) SetVolume(c, std::min(64, h.volume + (v & 15)));
          else if ((v >> 4) == 11) SetVolume(c, std::max(0, h.volume - (v & 15)));
          else if ((v >> 4) == 13) { if (v & 15) h.delay = (v & 15) + 1; else h.effect = 255; }
          break;
        case 15:
          if (v <= 32) speed = v; else tick_reload = (v / 2 + 10000) / v;
          break;
        default: h.effect = 255; h.param = 0; break;
      }
    }
  }

  void PortaStep(int c) {
    Chan& h = ch[c];
    int q = h.period < h.target_period ? std::min(h.period + 4 * h.porta_speed, h.target_period)
                                       : std::max(h.period - 4 * h.porta_speed, h.target_period);
    h.period = Clamp(q, 5, 32000);
    SetFreq(c, h.period);
  }
  void VibratoStep(int c) {
    Chan& h = ch[c];
    int s = static_cast<int>(std::lround(64 * std::sin(2 * 3.14159265358979 * h.vib_pos / 64)));
    SetFreq(c, Clamp(h.period + (h.vib_param & 15) * s / 16, 5, 32000));
    h.vib_pos += h.vib_param >> 4;
    if (h.vib_pos > 63) h.vib_pos -= 64;
  }

  void TickEffects() {
    for (int c = 0; c < 4; ++c) {
      Chan& h = ch[c];
      if (h.effect == 255) continue;
      if (h.delay > 0 && --h.delay != 0) continue;
      int p = h.param;
      switch (h.effect) {
        case 0: {
          int k = h.arp_step % 3, add = k == 0 ? 0 : k == 1 ? h.arp1 : h.arp2;
          int s = (h.base_note & 15) + add, o = (h.base_note >> 4) & 15;
          while (s > 11) { s -= 12; ++o; }
          h.period = ArpPeriod(s, o, inst[h.inst].c4) & 0xFFFF;
          SetFreq(c, h.period);
          h.arp_step = (h.arp_step + 1) & 255;
          h.note = o * 16 + s;
          break;
        }
        case 1: h.period = std::max(5, h.period - 4 * p); SetFreq(c, h.period); break;
        case 2: h.period = std::min(32000, h.period + 4 * p); SetFreq(c, h.period); break;
        case 3: PortaStep(c); break;
        case 4: VibratoStep(c); break;
        case 5:
          SetVolume(c, (p & 15) ? std::max(0, h.volume - (p & 15)) : std::min(64, h.volume + (p >> 4)));
          PortaStep(c);
          break;
        case 6: VibratoStep(c); SetVolume(c, Clamp(h.volume + h.slide_step, 0, 64)); break;
        case 10: SetVolume(c, Clamp(h.volume + h.slide_step, 0, 64)); break;
        case 14:
          if ((p >> 4) == 12) {
            if ((p & 15) == 0) { voice[c].target = 64 << 4; h.gus_volume = 0; h.effect = 255; }
            else h.param = 0xC0 + (p & 15) - 1;
          } else if ((p >> 4) == 13) {
            h.delay = 255;
            h.gus_volume = ToGus(h.volume);
            Play(c, inst[h.inst], h.period);
            voice[c].vol = voice[c].target = h.gus_volume >> 4;
          }
          break;
        default: break;
      }
    }
  }

  void Tick() {
    if (cur_order >= song_length) next_order = 0;
    cur_order = next_order; cur_row = next_row;
    if (tick_counter >= speed) {
      tick_counter = 0;
      if (!jumped) ++cur_row;
      if (cur_row > 63) { cur_order = (cur_order + 1) & 255; cur_row = 0; if (cur_order > song_length - 1) cur_order = 0; }
    }
    next_order = cur_order; next_row = cur_row;
    if (++tick_counter == 1) {
      if (backward_jump) looped = true;
      ProcessRow();
      RowEffects();
    }
    TickEffects();
  }
};

void Load(Player& pl, const std::vector<uint8_t>& m) {
  if (m.size() < 1084 || std::string(m.begin() + 1080, m.begin() + 1084) != "M.K.")
    throw std::runtime_error("not a 4-channel M.K. module");
  auto word = [&](size_t at) { return (m[at] << 8) | m[at + 1]; };
  pl.song_length = m[950];
  int npat = 0;
  for (int i = 0; i < 128; ++i) { pl.order[i] = m[952 + i]; npat = std::max(npat, m[952 + i] + 1); }
  size_t at = 1084;
  for (int p = 0; p < npat; ++p) {
    if (at + 1024 > m.size()) throw std::runtime_error("module cut short in its patterns");
    std::vector<Cell> cells(256);
    for (int i = 0; i < 256; ++i, at += 4) {
      int period = ((m[at] & 15) << 8) | m[at + 1];
      Cell& c = cells[i];
      c.inst = (m[at] & 0xF0) | (m[at + 2] >> 4);
      c.effect = m[at + 2] & 15; c.param = m[at + 3];
      if (c.effect == 0 && c.param == 0) c.effect = 255;
      if (period) {
        int best = 0;
        for (int k = 0; k < 60; ++k)
          if (std::abs(kPeriods[k] - period) < std::abs(kPeriods[best] - period)) best = k;
        c.note = ((2 + best / 12) << 4) | (best % 12);
      }
    }
    pl.patterns.push_back(cells);
  }
  for (int i = 1; i <= 31; ++i) {
    size_t h = 20 + 30 * (i - 1);
    Inst& in = pl.inst[i];
    in.length = 2 * word(h + 22);
    in.c4 = kFinetuneSpeed[m[h + 24] & 15];
    in.volume = std::min(64, static_cast<int>(m[h + 25]));
    int ls = 2 * word(h + 26), ll = 2 * word(h + 28);
    if (ll >= 3) { in.loop = true; in.loop_start = ls; in.loop_end = std::min(ls + ll, in.length); }
    if (at + in.length > m.size()) throw std::runtime_error("module cut short in its samples");
    in.data.assign(m.begin() + at, m.begin() + at + in.length);
    at += in.length;
    int8_t g = in.loop ? in.data[in.loop_start] : 0;
    in.data.resize(in.length + 2, g);
    if (in.loop) in.data[in.loop_end] = in.data[in.loop_end + 1] = g;
  }
}

double Amplitude(int vol12) {
  if (vol12 <= 0) return 0;
  int e = (vol12 >> 8) & 15, mant = vol12 & 255;
  return (256 + mant) / 512.0 * std::ldexp(1.0, e - 15);
}

}  // namespace

RenderResult RenderMod(const std::vector<uint8_t>& mod, const RenderOptions& o) {
  Player pl;
  Load(pl, mod);
  pl.global_volume = o.global_volume;
  for (int c = 0; c < 4; ++c) pl.voice[c].pan = kDefaultPan[c];
  RenderResult r;
  const double irq_hz = 1193182.0 / 1193;
  double samples_per_irq = o.rate_hz / irq_hz, owed = 0;
  double end_s = o.max_seconds;
  long total = 0;
  while (total < end_s * o.rate_hz) {
    pl.countdown = (pl.countdown - 4) & 0xFFFF;
    if (pl.countdown < 4) {
      pl.Tick();
      pl.countdown += pl.tick_reload;
      if (pl.looped && r.loop_seconds < 0) {
        r.loop_seconds = static_cast<double>(total) / o.rate_hz;
        end_s = std::min(end_s, r.loop_seconds + o.tail_seconds);
      }
    }
    for (owed += samples_per_irq; owed >= 1; owed -= 1, ++total) {
      double mix[2] = {0, 0};
      for (int c = 0; c < 4; ++c) {
        Voice& v = pl.voice[c];
        if (v.vol != v.target) v.vol = v.vol < v.target ? std::min(v.vol + 31, v.target) : std::max(v.vol - 31, v.target);
        if (!v.inst || v.inst->length == 0) continue;
        const Inst& in = *v.inst;
        int i = static_cast<int>(v.pos);
        double f = v.pos - i;
        double s = (in.data[i] * (1 - f) + in.data[i + 1] * f) * 256;
        if ((o.channel_mask >> c) & 1) {
          mix[0] += s * Amplitude(v.vol - kPanAtten[v.pan]);
          mix[1] += s * Amplitude(v.vol - kPanAtten[15 - v.pan]);
        }
        if (v.stopped) continue;
        v.pos += (v.fc >> 1) / 512.0;
        int end = in.loop ? in.loop_end : in.length;
        if (v.pos > end) {
          if (in.loop) v.pos = in.loop_start + (v.pos - end);
          else { v.pos = end; v.stopped = true; }
        }
      }
      for (double m : mix) {
        long q = std::lround(m);
        if (q > 32767 || q < -32768) ++r.clipped;
        r.stereo.push_back(static_cast<int16_t>(std::clamp(q, -32768L, 32767L)));
      }
    }
  }
  return r;
}

void WriteWav(const std::string& path, const std::vector<int16_t>& stereo, int rate_hz) {
  std::string b;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 255)); };
  auto u16 = [&](uint32_t v) { b.push_back(static_cast<char>(v & 255)); b.push_back(static_cast<char>((v >> 8) & 255)); };
  if (stereo.size() * 2 > 0xFFFFFFFFu - 36) throw std::runtime_error(path + ": too long for a WAV file");
  uint32_t bytes = static_cast<uint32_t>(stereo.size() * 2);
  b.reserve(44 + bytes);
  b += "RIFF"; u32(36 + bytes); b += "WAVEfmt "; u32(16); u16(1); u16(2);
  u32(static_cast<uint32_t>(rate_hz)); u32(static_cast<uint32_t>(rate_hz) * 4); u16(4); u16(16); b += "data"; u32(bytes);
  for (int16_t s : stereo) u16(static_cast<uint16_t>(s));
  WriteFileWhole(path, b);
}

}  // namespace music
