// The resampler: the card's rates to the output's, in time, at full gain, without images,
// the same in any pieces, and the old rate's frames handed out when the rate changes.
#include "host/common/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kSlotHz = 617400;  // the card: this over the active voices

host::FloatFrames Tone(double hz, double rate, size_t frames, double amplitude = 0.5) {
  host::FloatFrames v(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    v[2 * i] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate));
    v[2 * i + 1] = float(-v[2 * i]);
  }
  return v;
}

host::FloatFrames Resample(const host::FloatFrames& in, double in_rate, double out_rate,
                           size_t piece) {
  host::Resampler r(out_rate);
  host::FloatFrames out;
  for (size_t at = 0; at < in.size() / 2; at += piece) {
    const size_t n = std::min(piece, in.size() / 2 - at);
    EXPECT_TRUE(r.Put(in.data() + 2 * at, n, in_rate, out)) << r.error();
  }
  EXPECT_TRUE(r.Flush(out)) << r.error();
  return out;
}

// The largest difference from the ideal tone at the output's rate, away from both ends.
double WorstError(const host::FloatFrames& out, double hz, double rate, double amplitude) {
  const size_t frames = out.size() / 2, margin = 200;
  double worst = 0;
  for (size_t i = margin; i + margin < frames; ++i) {
    const double want = amplitude * std::sin(2 * M_PI * hz * double(i) / rate);
    worst = std::max(worst, std::fabs(out[2 * i] - want));
    worst = std::max(worst, std::fabs(out[2 * i + 1] + want));
  }
  return worst;
}

struct Case {
  double in_rate, out_rate, hz;
};

TEST(Resampler, TonesArriveInTimeAtFullGainAtEveryCardRate) {
  const Case cases[] = {
      {kSlotHz / 16, 44100, 1000},  {kSlotHz / 18, 44100, 9000}, {kSlotHz / 32, 44100, 7000},
      {kSlotHz / 15, 44100, 13000}, {kSlotHz / 17, 48000, 3000}, {kSlotHz / 14, 48000, 15000},
      {kSlotHz / 14, 22050, 5000},  {kSlotHz / 24, 11025, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in_rate << " Hz to " << c.out_rate << " Hz, " << c.hz);
    const size_t frames = size_t(c.in_rate / 2);  // half a second
    const host::FloatFrames out =
        Resample(Tone(c.hz, c.in_rate, frames), c.in_rate, c.out_rate, 1000);
    // As many frames as the input lasts, to the frame.
    EXPECT_EQ(out.size() / 2, size_t(std::ceil(double(frames) * c.out_rate / c.in_rate - 1e-9)));
    // Passband ripple and what folds back together stay below -66 dB.
    EXPECT_LT(WorstError(out, c.hz, c.out_rate, 0.5), 0.5e-3);
  }
}

TEST(Resampler, ToneNearTheCardsHalfRateLeavesNoImage) {
  // 16 kHz at 34300 Hz (18 voices): its image at 18.3 kHz must be 80 dB down (it measures
  // about 90). The tone is fitted out of the output; what is left is image and ripple.
  const double in_rate = kSlotHz / 18, hz = 16000;
  const host::FloatFrames out = Resample(Tone(hz, in_rate, size_t(in_rate)), in_rate, 44100, 4096);
  const double image = in_rate - hz;
  double re = 0, im = 0;
  const size_t n = out.size() / 2 - 400;
  for (size_t i = 200; i < 200 + n; ++i) {
    const double w = 2 * M_PI * image * double(i) / 44100;
    re += out[2 * i] * std::cos(w);
    im += out[2 * i] * std::sin(w);
  }
  const double amplitude = 2 * std::hypot(re, im) / double(n);
  EXPECT_LT(20 * std::log10(amplitude / 0.5), -80.0);
}

TEST(Resampler, PiecesOfAnySizeGiveTheSameFrames) {
  const double in_rate = kSlotHz / 20;
  const host::FloatFrames in = Tone(440, in_rate, 20000);
  const host::FloatFrames whole = Resample(in, in_rate, 44100, in.size());
  for (size_t piece : {1u, 7u, 64u, 735u, 4096u}) {
    EXPECT_EQ(Resample(in, in_rate, 44100, piece), whole) << piece << "-frame pieces";
  }
}

TEST(Resampler, ARateChangeHandsOutTheOldRatesFramesFirst) {
  const double a = kSlotHz / 16, b = kSlotHz / 32;
  const host::FloatFrames first = Tone(500, a, 5000), second = Tone(700, b, 3000);
  host::Resampler r(44100);
  host::FloatFrames out;
  ASSERT_TRUE(r.Put(first.data(), 5000, a, out));
  ASSERT_TRUE(r.Put(second.data(), 3000, b, out));
  ASSERT_TRUE(r.Flush(out));
  host::FloatFrames want = Resample(first, a, 44100, 5000);
  const host::FloatFrames rest = Resample(second, b, 44100, 3000);
  want.insert(want.end(), rest.begin(), rest.end());
  EXPECT_EQ(out, want);
}

TEST(Resampler, EqualRatesPassThroughAndOtherRatiosStillResample) {
  const host::FloatFrames in = Tone(1000, 44100, 3000);
  EXPECT_EQ(Resample(in, 44100, 44100, 100), in);
  // 44100 to 44101 Hz needs more phases than the filter keeps: the general resampler.
  const host::FloatFrames out = Resample(in, 44100, 44101, 500);
  EXPECT_NEAR(double(out.size() / 2), 3000 * 44101.0 / 44100, 2);
  EXPECT_LT(WorstError(out, 1000, 44101, 0.5), 1e-3);
}

}  // namespace
