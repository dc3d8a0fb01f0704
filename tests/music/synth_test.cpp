// Sample synthesis and the module layout on small recipes and scores built in code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/music/card_render.h"
#include "tools/music/music_model.h"

namespace {

music::Recipe LoopedSine(double base_hz, int cycles) {
  music::Recipe r;
  r.number = 1;
  r.name = "sine";
  r.base_hz = base_hz;
  r.loop_cycles = cycles;
  r.length = 500;
  r.volume = 64;
  r.partials.push_back({1, 1, 0, 0});
  return r;
}

TEST(Synth, IsDeterministicAndLoopsOnWholeCycles) {
  music::Recipe r = LoopedSine(261.63, 40);
  r.chorus_amp = 0.5;
  r.partials.push_back({2.0, 0.5, 0.05, 0.2});
  music::Sample a = music::Synthesise(r), b = music::Synthesise(r);
  EXPECT_EQ(a.data, b.data);
  ASSERT_GT(a.loop_length, 0);
  EXPECT_EQ(a.loop_start % 2, 0);
  EXPECT_EQ(a.loop_length % 2, 0);
  EXPECT_EQ(static_cast<int>(a.data.size()), a.loop_start + a.loop_length);
  EXPECT_NEAR(1200 * std::log2(a.base_hz / 261.63), 0, 2.0);
  // The sound after the loop's end continues as the loop's start: one more period of the loop
  // would repeat it, so the seam step is an ordinary step of the wave.
  int ls = a.loop_start, le = ls + a.loop_length;
  EXPECT_LE(std::abs(a.data[ls] - a.data[le - 1]), 2 * std::abs(a.data[ls + 1] - a.data[ls]) + 2);
}

TEST(Synth, NoiseUsesItsFixedSeed) {
  music::Recipe r;
  r.number = 1;
  r.length = 800;
  r.noises.push_back({1, 0.05, 1000, 3000});
  music::Sample a = music::Synthesise(r);
  r.seed = 2;
  music::Sample b = music::Synthesise(r);
  EXPECT_NE(a.data, b.data);
  r.seed = 1;
  EXPECT_EQ(music::Synthesise(r).data, a.data);
}

TEST(Synth, PeakIsTheRecipesPeak) {
  music::Recipe r = LoopedSine(261.63, 20);
  r.peak = 77;
  music::Sample s = music::Synthesise(r);
  int peak = 0;
  for (int8_t v : s.data) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_EQ(peak, 77);
}

// A one-note song: the slot holds the table period, and the note is heard in tune (A-4 = 440 Hz
// for a sample whose C-4 is middle C), counted by zero crossings of the rendered output.
TEST(ModWriter, NoteSlotsEncodeTablePeriodsAndPlayInTune) {
  music::Score score = music::ParseScore(
      "order 00\npattern 00\n00 | A-4 01 ... | --- .. ... | --- .. ... | --- .. ...\n", "one.txt");
  std::vector<music::Recipe> recipes = {LoopedSine(261.63, 50)};
  std::vector<music::Sample> samples = {music::Synthesise(recipes[0])};
  std::vector<uint8_t> m = music::WriteMod(score, recipes, samples);
  ASSERT_EQ(m.size(), 1084u + 1024u + samples[0].data.size());
  EXPECT_EQ(m[950], 1);
  EXPECT_EQ((m[20 + 22] << 8 | m[20 + 23]) * 2, static_cast<int>(samples[0].data.size()));
  EXPECT_EQ((m[20 + 26] << 8 | m[20 + 27]) * 2, samples[0].loop_start);
  EXPECT_EQ((m[20 + 28] << 8 | m[20 + 29]) * 2, samples[0].loop_length);
  EXPECT_EQ(m[20 + 25], 64);
  EXPECT_EQ(m[20 + 30 + 29], 1) << "an empty slot has the no-loop length of one word";
  const uint8_t* slot = &m[1084];
  EXPECT_EQ(slot[0], 0x00);
  EXPECT_EQ(slot[1], 254);
  EXPECT_EQ(slot[2], 0x10);
  EXPECT_EQ(slot[3], 0x00);

  // Played on the intro's player and card.
  const std::string path = testing::TempDir() + "one_" + std::to_string(getpid()) + ".mod";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(m.data()), std::streamsize(m.size()));
  }
  music::RenderOptions o;
  o.max_seconds = 2;
  music::RenderResult r;
  std::string error;
  ASSERT_TRUE(music::RenderModule(path, o, r, error)) << error;
  std::remove(path.c_str());
  ASSERT_EQ(r.rate_hz, 44100.0);
  ASSERT_GE(r.stereo.size(), 2u * 88200u);
  int crossings = 0;
  size_t from = 22050, to = 3 * 22050;
  for (size_t i = from + 1; i < to; ++i)
    if (r.stereo[2 * (i - 1)] < 0 && r.stereo[2 * i] >= 0) ++crossings;
  EXPECT_NEAR(1200 * std::log2(crossings / 440.0), 0, 8.0) << crossings << " Hz";
}

}  // namespace
