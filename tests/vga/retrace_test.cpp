// Retrace timing from emulated time, polling of 3DAh without spinning, frames to the host.
#include "pc/memory.h"
#include "vga_fixture.h"

namespace {

using vgatest::VgaTest;

constexpr uint64_t kFramePeriodMin = 17024;  // 1193182 * 1796 / 125875 = 17024.3 units
constexpr uint64_t kFramePeriodMax = 17025;

TEST(RetraceTiming, FrameRateIsExact) {
  EXPECT_EQ(pc::RetraceStart(0), 0u);
  EXPECT_EQ(pc::RetraceStart(125875), 1796ull * pc::kClockHz);
  EXPECT_EQ(pc::RetraceStart(125875ull * 1000), 1796000ull * pc::kClockHz);  // no drift in hours
  // Very late instants (beyond 64-bit products) still come out exactly.
  EXPECT_EQ(pc::RetraceStart(125875ull * 100000000), 179600000000ull * pc::kClockHz);
  for (uint64_t k = 1; k < 5000; ++k) {
    const uint64_t d = pc::RetraceStart(k) - pc::RetraceStart(k - 1);
    ASSERT_TRUE(d == kFramePeriodMin || d == kFramePeriodMax) << k;
  }
}

TEST_F(VgaTest, StatusFollowsEmulatedTime) {
  EXPECT_EQ(In8(0x3DA) & 0x08, 0);
  pc::AdvanceTo(pc::RetraceStart(3) - 1);
  EXPECT_EQ(In8(0x3DA) & 0x08, 0);
  pc::AdvanceTo(pc::RetraceStart(3));
  EXPECT_EQ(In8(0x3DA) & 0x09, 0x09);       // retrace, and no picture drawn meanwhile
  pc::AdvanceTo(pc::RetraceStart(3) + 60);  // about 50 us in
  EXPECT_EQ(In8(0x3DA) & 0x08, 0x08);
  pc::AdvanceTo(pc::RetraceStart(3) + 100);  // the 2-line sync (about 64 us) is over
  EXPECT_EQ(In8(0x3DA) & 0x09, 0);
}

TEST_F(VgaTest, SingleReadsDoNotMoveTime) {
  pc::AdvanceTo(5000);
  for (int i = 0; i < 4; ++i) In8(0x3DA);
  EXPECT_EQ(pc::Now(), 5000u);  // four answers may still be chance
  In8(0x3DA);
  EXPECT_EQ(pc::Now(), pc::RetraceStart(1));  // the fifth read finds the poll's answer
}

TEST_F(VgaTest, WaitRetraceTakesAHandfulOfReadsAndEndsAtTheRetraceEnd) {
  pc::AdvanceTo(pc::RetraceStart(7) + 4000);  // mid-frame
  WaitRetrace();
  EXPECT_LE(reads_, 10);
  const uint64_t in = pc::Now() - pc::RetraceStart(8);
  EXPECT_GE(in, 70u);  // the sync length: about 64 us (76 units)
  EXPECT_LE(in, 80u);
  EXPECT_EQ(In8(0x3DA) & 0x08, 0);
}

TEST_F(VgaTest, WaitRetraceInsideARetraceEndsWithIt) {
  pc::AdvanceTo(pc::RetraceStart(12) + 20);
  WaitRetrace();
  EXPECT_LE(reads_, 10);
  EXPECT_GT(pc::Now(), pc::RetraceStart(12));
  EXPECT_LT(pc::Now(), pc::RetraceStart(12) + 100);  // not a whole frame later
}

TEST_F(VgaTest, LoopAlreadySatisfiedLeavesOnFirstRead) {
  struct Case {
    uint64_t at;
    uint8_t wait_while;  // loop runs while (status & 8) == wait_while
  };
  const Case cases[] = {
      {pc::RetraceStart(2) + 3000, 0x08},  // waits for "not in retrace": already so
      {pc::RetraceStart(3) + 10, 0x00},    // waits for "in retrace": already so
  };
  for (const Case& c : cases) {
    pc::AdvanceTo(c.at);
    reads_ = 0;
    while ((Status() & 0x08) == c.wait_while) {
    }
    EXPECT_EQ(reads_, 1);
    EXPECT_EQ(pc::Now(), c.at);
  }
}

TEST_F(VgaTest, ManyRetracesTakeTheirExactTime) {
  // 125875 retrace waits, each "until set, then until clear", take 1796 s to the unit.
  uint64_t last_start = 0;
  long max_reads = 0;
  for (int k = 1; k <= 125875; ++k) {
    reads_ = 0;
    WaitRetraceStart();
    const uint64_t start = pc::Now();
    while ((Status() & 0x08) != 0) {
    }
    if (reads_ > max_reads) max_reads = reads_;
    if (k > 1) {
      const uint64_t d = start - last_start;
      ASSERT_TRUE(d == kFramePeriodMin || d == kFramePeriodMax) << k;
    }
    last_start = start;
  }
  EXPECT_LE(max_reads, 10);
  const uint64_t expected = 1796ull * pc::kClockHz;
  EXPECT_LE(last_start > expected ? last_start - expected : expected - last_start, 1u);
  EXPECT_EQ(frames_.size(), 125874u);
}

TEST_F(VgaTest, FramesAreNumberedFromTheSecondRetrace) {
  pc::AdvanceTo(pc::RetraceStart(1));
  EXPECT_TRUE(frames_.empty());  // the first retrace ends no whole picture
  pc::AdvanceTo(pc::RetraceStart(5));
  ASSERT_EQ(frames_.size(), 4u);
  for (uint64_t n = 1; n <= 4; ++n) {
    EXPECT_EQ(frames_[n - 1].number, n);
    EXPECT_EQ(frames_[n - 1].time_clocks, pc::RetraceStart(n + 1));
  }
  pc::AdvanceTo(pc::RetraceStart(5) + 500);
  pc::VgaPresentFinal();
  ASSERT_EQ(frames_.size(), 5u);
  EXPECT_EQ(frames_[4].number, 5u);
  EXPECT_EQ(frames_[4].time_clocks, pc::RetraceStart(5) + 500);
  EXPECT_EQ(pc::VgaFramesPresented(), 5u);
  EXPECT_EQ(pc::FrameCount(), 5u);
}

TEST_F(VgaTest, FrameCarriesTheModeAndItsMemory) {
  pc::AdvanceTo(pc::RetraceStart(2));
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_FALSE(frames_[0].graphics);  // power-on: text mode 3
  const pc::Frame now = pc::VgaCurrentFrame();
  EXPECT_EQ(now.text, TextMemory());
  EXPECT_EQ(now.pixels, nullptr);
}

TEST_F(VgaTest, PanWrittenBeforeTheRetraceShowsWholeInTheNextFrame) {
  // Start address during the picture, preset row scan once the retrace began: the frame
  // after that retrace shows both, and no frame shows one without the other.
  pc::AdvanceTo(pc::RetraceStart(3) + 3000);
  frames_.clear();
  for (int p = 40; p >= 0; p -= 3) {
    const uint16_t s = static_cast<uint16_t>((p / 16) * 80);
    CrtcWrite(0x0C, static_cast<uint8_t>(s >> 8));
    CrtcWrite(0x0D, static_cast<uint8_t>(s & 0xFF));
    WaitRetraceStart();
    const uint8_t v = CrtcRead(0x08);
    Out8(0x3D5, static_cast<uint8_t>((v & 0xE0) | (p % 16)));
    while ((Status() & 0x08) != 0) {
    }
  }
  pc::AdvanceBy(20000);            // one more retrace shows the last pan
  ASSERT_EQ(frames_.size(), 15u);  // the frame before the first pan, then one per pan
  EXPECT_EQ(frames_[0].start_address, 0);
  EXPECT_EQ(frames_[0].preset_row_scan, 0);
  for (size_t i = 1; i < frames_.size(); ++i) {
    const int shown = frames_[i].start_address / 80 * 16 + frames_[i].preset_row_scan;
    EXPECT_EQ(shown, 40 - 3 * int(i - 1)) << "frame " << frames_[i].number;
  }
}

}  // namespace
