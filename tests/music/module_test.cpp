// The intro's module as built: format, effects it uses, length of play, loop seams, size, levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "tools/music/card_render.h"

namespace {

// The module is read from the build tree, so it has to be built before these tests run.
const std::string kBuiltModule = std::string(SNOWSTAR_BINARY_DIR) + "/assets/snowstar.mod";

// A file that cannot be opened gives an empty vector, which the size assertion in the first test
// reports.
std::vector<uint8_t> BuiltModule() {
  std::ifstream in(kBuiltModule, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// Reads a big-endian 16-bit value: bytes 0x01, 0xF4 give 500. The caller must keep at + 1 inside
// the file.
int Word(const std::vector<uint8_t>& m, size_t at) { return (m[at] << 8) | m[at + 1]; }

struct Slot {
  int period, instrument, effect, param;
};

// Lengths and loop positions are held in bytes, while the file stores them in words of two bytes.
struct Mod {
  int song_length = 0, pattern_count = 0;
  std::vector<int> order;
  std::vector<std::vector<Slot>> patterns;
  struct Inst {
    int length, volume, finetune, loop_start, loop_length;
    std::vector<int8_t> data;
  };
  std::vector<Inst> inst;
};

// Reads the header, the patterns and then the samples in file order. It needs at least the 1084
// header bytes and every pattern named by the order table, as those reads are not bounds-checked.
Mod Parse(const std::vector<uint8_t>& m) {
  Mod mod;
  mod.song_length = m[950];
  // All 128 order entries count, even those past song_length, because the highest pattern number
  // decides where the samples begin. With 5 as the highest there are 6 patterns, and the samples
  // start at 1084 + 6 * 1024 = 7228.
  for (int i = 0; i < 128; ++i) {
    mod.order.push_back(m[952 + i]);
    mod.pattern_count = std::max(mod.pattern_count, m[952 + i] + 1);
  }
  size_t at = 1084;
  for (int p = 0; p < mod.pattern_count; ++p) {
    std::vector<Slot> slots;
    // A pattern is 64 rows of 4 channels, so row r, channel c is slot r * 4 + c. The instrument
    // number is split over two bytes: 00 FE 1C 20 reads as period 254, instrument 1, effect 12,
    // parameter 32.
    for (int i = 0; i < 256; ++i, at += 4)
      slots.push_back({((m[at] & 15) << 8) | m[at + 1], (m[at] & 0xF0) | (m[at + 2] >> 4),
                       m[at + 2] & 15, m[at + 3]});
    mod.patterns.push_back(slots);
  }
  for (int i = 0; i < 31; ++i) {
    size_t h = 20 + 30 * i;
    // Volume sits at offset 25 and finetune at 24, so they are read in the struct's order, not the
    // file's.
    Mod::Inst in{2 * Word(m, h + 22), m[h + 25],           m[h + 24],
                 2 * Word(m, h + 26), 2 * Word(m, h + 28), {}};
    // A sample that runs past the end of the file keeps its length but gets no data.
    if (at + in.length <= m.size()) in.data.assign(m.begin() + at, m.begin() + at + in.length);
    at += in.length;
    mod.inst.push_back(in);
  }
  return mod;
}

TEST(Module, IsAValid31InstrumentMkFileUnder64K) {
  std::vector<uint8_t> m = BuiltModule();
  ASSERT_GT(m.size(), 1084u);
  EXPECT_LT(m.size(), 65536u);
  EXPECT_EQ(std::string(m.begin() + 1080, m.begin() + 1084), "M.K.");
  Mod mod = Parse(m);
  ASSERT_GE(mod.song_length, 1);
  ASSERT_LE(mod.song_length, 128);
  size_t samples = 0;
  for (const auto& in : mod.inst) samples += in.length;
  // Equality rules out both a cut-off sample and stray bytes after the last one.
  EXPECT_EQ(m.size(), 1084u + 1024u * mod.pattern_count + samples)
      << "patterns and samples fill the file";
  const int table[] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906,
                       856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,
                       428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,
                       214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,
                       107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56};
  std::set<int> periods(std::begin(table), std::end(table));
  for (int o = 0; o < mod.song_length; ++o)
    for (const Slot& s : mod.patterns[mod.order[o]]) {
      // Period 0 means no note and instrument 0 no instrument, so neither is looked up.
      if (s.period) {
        EXPECT_TRUE(periods.count(s.period)) << "period " << s.period << " is not a table note";
      }
      if (s.instrument) {
        ASSERT_LE(s.instrument, 31);
        EXPECT_GT(mod.inst[s.instrument - 1].length, 0)
            << "instrument " << s.instrument << " is empty";
      }
    }
  for (const auto& in : mod.inst) {
    EXPECT_LE(in.volume, 64);
    // A loop length of one word, 2 bytes, marks a sample that does not loop.
    if (in.loop_length > 2) {
      EXPECT_LE(in.loop_start + in.loop_length, in.length);
    }
  }
}

TEST(Module, UsesTheEffectsOfTheArrangement) {
  Mod mod = Parse(BuiltModule());
  std::set<int> used;
  bool speed = false, tempo = false, jump_back = false;
  for (int o = 0; o < mod.song_length; ++o)
    for (const Slot& s : mod.patterns[mod.order[o]]) {
      // Effect 0 with parameter 0 is an empty slot; only with a parameter does effect 0 count as
      // used.
      if (s.effect == 0 && s.param == 0) continue;
      used.insert(s.effect);
      // The conditional selects which flag is set: parameters up to 32 are speeds, higher ones
      // tempos.
      if (s.effect == 15) (s.param <= 32 ? speed : tempo) = true;
      if (s.effect == 11 && s.param <= o) jump_back = true;
    }
  for (int e : {0x0, 0x3, 0x4, 0xA, 0xD, 0xF}) EXPECT_TRUE(used.count(e)) << "effect " << e;
  EXPECT_TRUE(speed && tempo);
  EXPECT_TRUE(jump_back);
}

// Walks the song as the sequencer does (speed, tempo, breaks, jumps) until it jumps back.
double SecondsUntilJumpBack(const Mod& mod) {
  int order = 0, row = 0, speed = 6, tempo = 125;
  double seconds = 0;
  // A jump to the same or an earlier order entry returns, so the walk only moves forward and this
  // limit is a backstop.
  for (int guard = 0; guard < 100000; ++guard) {
    const std::vector<Slot>& p = mod.patterns[mod.order[order]];
    int next_order = -1, next_row = 0;
    for (int c = 0; c < 4; ++c) {
      const Slot& s = p[row * 4 + c];
      if (s.effect == 15 && s.param) (s.param <= 32 ? speed : tempo) = s.param;
      // The break row is written as two decimal digits, so parameter 0x32 means row 32, not 50. If
      // several channels break or jump in one row, the highest channel wins.
      if (s.effect == 13) {
        next_order = order + 1;
        next_row = (s.param >> 4) * 10 + (s.param & 15);
      }
      if (s.effect == 11) {
        next_order = s.param;
        next_row = 0;
      }
    }
    // A row lasts speed ticks of 2.5 / tempo seconds: 6 * 2.5 / 125 = 0.12 s at the starting
    // values. It is added after the effects are read, so a change counts from its own row, and
    // before the return, so the jumping row counts too.
    seconds += speed * 2.5 / tempo;
    if (next_order >= 0 && next_order <= order) return seconds;
    if (next_order >= 0) {
      order = next_order;
      row = next_row;
    } else if (++row > 63) {
      row = 0;
      ++order;
    }
    // The -1 fails the ninety-second check, so a song without a jump back cannot pass.
    if (order >= mod.song_length) return -1;  // ran off the end without a jump back
  }
  return -1;
}

TEST(Module, PlaysAtLeastNinetySecondsBeforeJumpingBack) {
  double s = SecondsUntilJumpBack(Parse(BuiltModule()));
  EXPECT_GE(s, 90.0);
  EXPECT_LT(s, 300.0);
}

TEST(Module, SamplesStartSilentAndLoopWithoutAStep) {
  Mod mod = Parse(BuiltModule());
  int looped = 0;
  for (const auto& in : mod.inst) {
    if (in.length == 0) continue;
    EXPECT_EQ(in.data[0], 0);
    EXPECT_LE(std::abs(in.data[1]), 8) << "a note starts with a fade-in";
    if (in.loop_length <= 2) {
      EXPECT_LE(std::abs(in.data[in.length - 1]), 2) << "a one-shot fades to silence";
      continue;
    }
    ++looped;
    int ls = in.loop_start, le = in.loop_start + in.loop_length;
    int largest = 0;
    // The largest step inside the loop is the yardstick for its seam: if it is 9, the step from
    // the last byte back to the first may be at most 10.
    for (int i = ls + 1; i < le; ++i)
      largest = std::max(largest, std::abs(in.data[i] - in.data[i - 1]));
    EXPECT_LE(std::abs(in.data[ls] - in.data[le - 1]), largest + 1)
        << "loop seam is no bigger than any step";
    EXPECT_LE(std::abs(in.data[ls]), largest) << "loop starts near a zero crossing";
  }
  EXPECT_GE(looped, 2);
}

TEST(Module, RendersWithoutClippingAndStaysAudibleAtTheIntroVolume) {
  std::vector<uint8_t> m = BuiltModule();
  double walked = SecondsUntilJumpBack(Parse(m));
  // Full volume is the hard case for clipping, and 10 the hard case for being heard.
  for (int gv : {64, 10}) {
    music::RenderOptions o;
    o.global_volume = uint16_t(gv);
    music::RenderResult r;
    std::string error;
    ASSERT_TRUE(music::RenderModule(kBuiltModule, o, r, error)) << error;
    EXPECT_EQ(r.clipped, 0u) << "global volume " << gv;
    EXPECT_NEAR(r.loop_seconds, walked, 1.0);
    int peak = 0;
    double sum = 0;
    for (int16_t s : r.stereo) {
      // Widening to int first lets -32768 give a peak of 32768, which does not fit in int16_t.
      peak = std::max(peak, std::abs(static_cast<int>(s)));
      sum += double(s) * s;
    }
    double rms = std::sqrt(sum / r.stereo.size()) / 32768;
    if (gv == 64) {
      EXPECT_LT(peak, 32768 * 0.9);
      EXPECT_GT(rms, 0.05);
    } else {
      EXPECT_GT(peak, 32768 * 0.05);
      EXPECT_GT(rms, 0.005);
    }
  }
}

}  // namespace
