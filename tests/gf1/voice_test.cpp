// The sound card's voices: pitch, one-shots, loops, interpolation, active voice count.
#include <cmath>
#include <numbers>

#include "tests/gf1/card_fixture.h"

namespace gf1test {
namespace {

constexpr uint32_t kSine = 4096;  // where the sine sample lives in sound memory

// One period of a sine, len bytes, plus the guard byte (a copy of the first).
void WriteSine(uint8_t* mem, uint32_t at, uint32_t len) {
  for (uint32_t i = 0; i <= len; ++i) {
    const double s = std::sin(2 * std::numbers::pi * (i % len) / len);
    mem[at + i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(100 * s)));
  }
}

// Cycles per output sample, from the rising zero crossings (linearly interpolated).
double CyclesPerSample(const std::vector<int16_t>& s, size_t from) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double t = (i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) / (last - first) : 0;
}

TEST_F(CardTest, LoopedSinePlaysAtRateTimesFcOver1024OverLoopLength) {
  struct Case {
    uint32_t voices;
    uint16_t fc;
    uint32_t loop_len;
  } cases[] = {{14, 1024, 64}, {14, 1000, 64}, {14, 3000, 100},
               {14, 350, 32},  {20, 1024, 64}, {20, 2222, 50}};
  for (const Case& c : cases) {
    PowerOnWithAudio(true);
    Run(c.voices);
    WriteSine(Mem(), kSine, c.loop_len);
    Setup(0, kSine, kSine, kSine + c.loop_len, c.fc, 0xFFF0, 0, 0x08);
    Samples(static_cast<uint64_t>(pc::Gf1RateHz()));  // one second
    const double hz = CyclesPerSample(left, 100) * last_rate;
    const double expected = 617400.0 / c.voices * c.fc / 1024.0 / c.loop_len;
    EXPECT_NEAR(hz, expected, expected * 2e-5) << c.voices << " " << c.fc;
    EXPECT_DOUBLE_EQ(last_rate, c.voices == 14 ? 44100.0 : 30870.0);
  }
}

TEST_F(CardTest, OneShotStopsAtItsEndAndHoldsTheLastSample) {
  Run();
  for (uint32_t i = 0; i < 20; ++i) Mem()[2000 + i] = static_cast<uint8_t>(10 + 3 * i);
  Mem()[2020] = 0;  // guard byte
  Setup(0, 2000, 2000, 2019, 1024, 0xFFF0, 0, 0x00);
  const size_t at = left.size();
  Samples(40);
  Voice(0);
  EXPECT_EQ(Read8(ReadNumber(kRegVoiceControl)) & 0x01, 0x01);
  EXPECT_EQ(ReadPosition(), 2019u << 9);
  // 20 samples played in order, the end sample included, then the last one held.
  for (uint32_t i = 0; i < 40; ++i) {
    const int32_t byte = 10 + 3 * static_cast<int32_t>(std::min<uint32_t>(i, 19));
    EXPECT_EQ(left[at + i], (byte * 256 * 511) / 512) << i;
  }
}

TEST_F(CardTest, ForwardLoopWrapsWithTheOvershootCarried) {
  Run();
  // Step 1.5 samples (fc 1536) through a loop from 100 to 110.
  Setup(0, 100, 100, 110, 1536, 0x0000, 0, 0x08);
  const uint32_t after[][2] = {
      {6, (109u << 9)},        // 100 + 6 * 1.5
      {7, (100u << 9) + 256},  // 110.5 is past the end: 100 + 0.5
      {8, (102u << 9)},        // carried on from there
  };
  uint64_t done = 0;
  for (int i = 0; i < 3; ++i) {
    Samples(after[i][0] - done);
    done = after[i][0];
    Voice(0);
    EXPECT_EQ(ReadPosition(), after[i][1]) << after[i][0];
  }
  // Six more steps: 103.5, 105, 106.5, 108, 109.5, 111 -> 101.
  Samples(6);
  Voice(0);
  EXPECT_EQ(ReadPosition(), 101u << 9);
}

TEST_F(CardTest, BackwardAndBidirectionalLoopsTurnAtTheirBounds) {
  constexpr uint8_t kBackwardLoop = kVoiceLoop | kVoiceBackward;  // 0x48
  constexpr uint8_t kBidiLoop = kVoiceLoop | kVoiceBidi;          // 0x18
  Run();
  // Backward loop: 105 - 3 steps of 2 = 99 < 100 -> end - 1 = 109.
  Setup(0, 105, 100, 110, 2048, 0x0000, 0, kBackwardLoop);
  Samples(3);
  Voice(0);
  EXPECT_EQ(ReadPosition(), 109u << 9);
  EXPECT_EQ(Read8(ReadNumber(kRegVoiceControl)), kBackwardLoop);
  // Bidirectional: 108 + 2 + 2 = 112 > 110 -> reflected to 108, now backwards.
  Setup(1, 108, 100, 110, 2048, 0x0000, 0, kBidiLoop);
  Samples(2);
  Voice(1);
  EXPECT_EQ(ReadPosition(), 108u << 9);
  EXPECT_EQ(Read8(ReadNumber(kRegVoiceControl)), kBidiLoop | kVoiceBackward);  // 0x58
  // And back at the start: 108 -> 100 (4 steps), 98 < 100 -> 102, forwards again.
  Samples(5);
  EXPECT_EQ(ReadPosition(), 102u << 9);
  EXPECT_EQ(Read8(ReadNumber(kRegVoiceControl)), kBidiLoop);
  // A backward one-shot stops at its start.
  Setup(2, 103, 100, 110, 1024, 0x0000, 0, kVoiceBackward);
  Samples(10);
  Voice(2);
  EXPECT_EQ(ReadPosition(), 100u << 9);
  EXPECT_EQ(Read8(ReadNumber(kRegVoiceControl)), kVoiceBackward | kVoiceStopped);
}

TEST_F(CardTest, InterpolatesBetweenTheSampleAndTheNextOne) {
  Run();
  Mem()[3000] = static_cast<uint8_t>(-40);
  Mem()[3001] = 60;
  Mem()[3002] = static_cast<uint8_t>(-128);
  // A stopped voice parked at fractions between 3000 and 3001, at full volume.
  const uint32_t fractions[] = {0, 2, 128, 256, 300, 510, 511};
  for (uint32_t frac : fractions) {
    Setup(0, 3000, 3000, 3002, 0, 0xFFF0, 0, 0x03);
    Voice(0);
    Position(0x0A, 0x0B, (3000u << 9) | frac);
    const size_t at = left.size();
    Samples(1);
    const int32_t f = static_cast<int32_t>(frac >> 1);  // weights use fraction bits 8..1
    const int32_t ideal = -40 * (256 - f) + 60 * f;
    EXPECT_NEAR(left[at], ideal * 511.0 / 512.0, 1.0) << frac;
  }
  // Playing backwards still mixes with the sample after the position.
  Setup(0, 3001, 3000, 3002, 0, 0xFFF0, 0, 0x43);
  Voice(0);
  Position(0x0A, 0x0B, (3001u << 9) | 256);
  const size_t at = left.size();
  Samples(1);
  EXPECT_NEAR(left[at], (60 * 128 - 128 * 128) * 511.0 / 512.0, 1.0);
}

TEST_F(CardTest, TheLastByteInterpolatesTowardTheFirstAsTheDramPortWroteIt) {
  // Only the ports touch memory here: the first byte changes between the two mixes.
  Run();
  const auto poke = [](uint32_t a, uint8_t value) {
    Reg16(kRegDramLow, static_cast<uint16_t>(a & 0xFFFF));
    Reg8(kRegDramHigh, static_cast<uint8_t>(a >> 16));
    Out8(kBase + 0x107, value);
  };
  poke(0xFFFFF, 0);
  for (int first : {100, -100}) {
    poke(0, static_cast<uint8_t>(first));
    // A stopped voice parked half way from the last byte to the one after it: the first.
    Setup(0, 0xFFFFF, 0xFFFFF, 0xFFFFF, 0, 0xFFF0, 0, 0x03);
    Voice(0);
    Position(0x0A, 0x0B, (0xFFFFFu << 9) | 256);
    const size_t at = left.size();
    Samples(1);
    EXPECT_NEAR(left[at], first * 128 * 511.0 / 512.0, 1.0) << first;
  }
}

TEST_F(CardTest, VoicesAtOrAboveTheActiveCountAreNeitherHeardNorMoved) {
  Run(14);
  WriteSine(Mem(), kSine, 64);
  Setup(20, kSine, kSine, kSine + 64, 1024, 0xFFF0, 0, 0x08);
  const size_t at = left.size();
  Samples(500);
  for (size_t i = at; i < left.size(); ++i) ASSERT_EQ(left[i], 0) << i;
  Voice(20);
  EXPECT_EQ(ReadPosition(), kSine << 9);
  // With 21 active voices it plays.
  Reg8(kRegActiveVoices, 0xC0 | 20);
  const size_t at2 = left.size();
  Samples(500);
  int32_t peak = 0;
  for (size_t i = at2; i < left.size(); ++i) peak = std::max<int32_t>(peak, left[i]);
  EXPECT_GT(peak, 20000);
}

TEST_F(CardTest, StoppedVoicesStillSoundTheirCurrentSample) {
  Run();
  Mem()[500] = 0x20;
  Mem()[501] = 0x20;
  Setup(0, 500, 500, 501, 1024, 0xFFF0, 0, 0x01);
  const size_t at = left.size();
  Samples(10);
  for (size_t i = at; i < left.size(); ++i) EXPECT_EQ(left[i], (0x20 * 256 * 511) / 512);
}

TEST_F(CardTest, SixteenBitVoicesReadWordsWithinTheirBank) {
  Run();
  // Sample index a of a 16-bit voice lives at bytes (a & 0xC0000) | ((a & 0x1FFFF) << 1).
  const uint32_t a = 0x40010;
  const uint32_t byte = (a & 0xC0000) | ((a & 0x1FFFF) << 1);
  Mem()[byte] = 0x34;
  Mem()[byte + 1] = 0x12;
  Mem()[byte + 2] = 0x34;
  Mem()[byte + 3] = 0x12;
  Setup(0, a, a, a + 1, 0, 0xFFF0, 0, 0x07);
  const size_t at = left.size();
  Samples(1);
  EXPECT_EQ(left[at], (0x1234 * 511) / 512);
}

TEST_F(CardTest, OutputSaturatesPerSide) {
  Run();
  Mem()[600] = 0x7F;
  Mem()[601] = 0x7F;
  Mem()[700] = 0x80;
  Mem()[701] = 0x80;
  for (uint8_t v = 0; v < 3; ++v) Setup(v, 600, 600, 601, 0, 0xFFF0, 0, 0x03);
  for (uint8_t v = 3; v < 6; ++v) Setup(v, 700, 700, 701, 0, 0xFFF0, 15, 0x03);
  const size_t at = left.size();
  Samples(4);
  for (size_t i = at; i < left.size(); ++i) {
    EXPECT_EQ(left[i], 32767);
    EXPECT_EQ(right[i], -32768);
  }
}

}  // namespace
}  // namespace gf1test
