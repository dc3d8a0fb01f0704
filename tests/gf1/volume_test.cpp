// The sound card's volume: the logarithmic curve, ramps and their status, pan.
#include <cmath>

#include "tests/gf1/card_fixture.h"

namespace gf1test {
namespace {

constexpr uint32_t kDc = 800;  // a constant sample of 0x40 (16384 at 16 bits)

class VolumeTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    Run();
    Mem()[kDc] = 0x40;
    Mem()[kDc + 1] = 0x40;
  }
  // Output of the DC sample at a volume word and pan, one sample.
  std::pair<int, int> Level(uint16_t volume, uint8_t pan) {
    Setup(0, kDc, kDc, kDc + 1, 0, volume, pan, 0x03);
    const size_t at = left.size();
    Samples(1);
    return {left[at], right[at]};
  }
  // Starts a ramp on voice 0 from the current volume toward a bound.
  static void Ramp(uint16_t volume, uint8_t start, uint8_t end, uint8_t rate, uint8_t control) {
    Voice(0);
    Reg8(kRegRampControl, 0x03);
    Reg16(kRegVolume, volume);
    Reg8(kRegRampRate, rate);
    Reg8(kRegRampStart, start);
    Reg8(kRegRampEnd, end);
    Reg8(kRegRampControl, control);
  }
};

double Db(double ratio) { return 20 * std::log10(ratio); }

TEST_F(VolumeTest, VolumeWordFollowsThePiecewiseLogCurve) {
  const int volumes[] = {0xFFF, 0xF00, 0xE80, 0xC40, 0xA00, 0x9FF, 0x800, 0x7A0, 0x500};
  for (int v : volumes) {
    const auto [l, r] = Level(static_cast<uint16_t>(v << 4), 0);
    EXPECT_NEAR(l, 16384 * CurveAmplitude(v), 1.0) << std::hex << v;
    EXPECT_EQ(r, 0);
  }
  // One exponent step is 6.02 dB, whatever the mantissa.
  for (int m : {0x00, 0x40, 0xC3}) {
    for (int e = 15; e > 10; --e) {
      const int hi = Level(static_cast<uint16_t>(((e << 8) | m) << 4), 0).first;
      const int lo = Level(static_cast<uint16_t>((((e - 1) << 8) | m) << 4), 0).first;
      EXPECT_NEAR(Db(static_cast<double>(hi) / lo), 6.02, 0.01) << e << " " << m;
    }
  }
  // Zero is silence; the bits below bit 4 are ignored.
  EXPECT_EQ(Level(0x0000, 0).first, 0);
  EXPECT_EQ(Level(0xFFFF, 0).first, Level(0xFFF0, 0).first);
}

TEST_F(VolumeTest, PanFollowsALinearPanLawInTheVolumesLogSteps) {
  // The chip pans by attenuating each side in log units; its steps lie within 0.7 dB of
  // the linear law gain(left) = (15 - p) / 15, and the right side mirrors the left.
  const int full = Level(0xFFF0, 0).first;
  ASSERT_GT(full, 16000);
  int previous_left = full + 1;
  for (uint8_t p = 0; p <= 15; ++p) {
    const auto [l, r] = Level(0xFFF0, p);
    const auto [mirror_l, mirror_r] = Level(0xFFF0, static_cast<uint8_t>(15 - p));
    EXPECT_EQ(r, mirror_l) << int{p};
    EXPECT_EQ(l, mirror_r) << int{p};
    EXPECT_LT(l, previous_left) << int{p};  // every step lowers the left side
    previous_left = l;
    if (p == 15) {
      EXPECT_EQ(l, 0);  // the far right mutes the left side
    } else {
      EXPECT_NEAR(Db(static_cast<double>(l) / full), Db((15.0 - p) / 15.0), 0.7) << int{p};
    }
  }
  // Centre: about 5 dB down on the left and 6 dB on the right.
  const auto [l, r] = Level(0xFFF0, 7);
  EXPECT_NEAR(Db(static_cast<double>(l) / full), -5.0, 0.3);
  EXPECT_NEAR(Db(static_cast<double>(r) / full), -6.02, 0.05);
  // An attenuation beyond the volume mutes that side.
  const auto [ql, qr] = Level(0x0300 << 4, 14);
  EXPECT_EQ(ql, 0);
  EXPECT_GT(qr, 0);
}

TEST_F(VolumeTest, RampRunsOutInTheExpectedSamplesAndReadsStatus01) {
  // From 0x4E to 0xFC with step 31: ceil((0xFC0 - 0x4E0) / 31) = 90 updates, one every
  // 1, 8, 64 or 512 samples by the rate range.
  const uint32_t every[4] = {1, 8, 64, 512};
  for (uint8_t range = 0; range < 4; ++range) {
    Setup(0, kDc, kDc, kDc + 1, 0, 0x0000, 0, 0x03);
    Ramp(0x4E00, 0x4E, 0xFC, static_cast<uint8_t>((range << 6) | 31), 0x00);
    const uint32_t samples = 90 * every[range];
    Samples(samples - 1);
    Voice(0);
    EXPECT_EQ(Read8(ReadNumber(kRegRampControl)) & 0x03, 0x00) << int{range};
    EXPECT_LT(Read16(ReadNumber(kRegVolume)), 0xFC00);
    Samples(1);
    EXPECT_EQ(Read8(ReadNumber(kRegRampControl)) & 0x03, 0x01) << int{range};
    EXPECT_EQ(Read16(ReadNumber(kRegVolume)), 0xFC00);
    Samples(every[range] * 3);
    EXPECT_EQ(Read16(ReadNumber(kRegVolume)), 0xFC00);
  }
}

TEST_F(VolumeTest, RampOutputClimbsStepByStep) {
  Setup(0, kDc, kDc, kDc + 1, 0, 0x0000, 0, 0x03);
  Ramp(0x8000, 0x80, 0x84, 0x40 | 4, 0x00);  // +4 every 8 samples: 64 units in 128 samples
  const size_t at = left.size();
  Samples(140);
  for (int k = 0; k < 16; ++k) {
    const int v = 0x800 + 4 * k;
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(left[at + 8 * k + i], 16384 * CurveAmplitude(v), 1.0);
  }
  EXPECT_NEAR(left.back(), 16384 * CurveAmplitude(0x840), 1.0);
}

TEST_F(VolumeTest, DownwardRampStopsAtTheStartBound) {
  Setup(0, kDc, kDc, kDc + 1, 0, 0x0000, 0, 0x03);
  Ramp(0xC000, 0x40, 0xC0, 63, 0x40);  // 0xC00 down to 0x400 by 63: 33 updates
  Samples(32);
  Voice(0);
  EXPECT_EQ(Read16(ReadNumber(kRegVolume)), (0xC00 - 32 * 63) << 4);
  EXPECT_EQ(Read8(ReadNumber(kRegRampControl)), 0x40);
  Samples(1);
  EXPECT_EQ(Read16(ReadNumber(kRegVolume)), 0x4000);
  EXPECT_EQ(Read8(ReadNumber(kRegRampControl)), 0x41);
  // A ramp written with its stop bit set does not run.
  Ramp(0xC000, 0x40, 0xC0, 1, 0x42);
  Samples(10);
  EXPECT_EQ(Read8(ReadNumber(kRegRampControl)), 0x42);
  EXPECT_EQ(Read16(ReadNumber(kRegVolume)), 0xC000);
}

}  // namespace
}  // namespace gf1test
