// Pacing arithmetic: the frame on screen at an emulated instant, the sound and wall clocks.
#include <gtest/gtest.h>

#include "host/common/frame_pacing.h"
#include "host/web/pacer.h"
#include "pc/clock.h"
#include "pc/vga.h"

namespace {

TEST(Pacer, FrameAtFindsTheRetraceOnScreenAtTheDisplaysRate) {
  EXPECT_EQ(web::Pacer::FrameAt(0), 0u);
  for (uint64_t k : {1ull, 2ull, 70ull, 1528ull, 125875ull, 10000000ull}) {
    const uint64_t t = pc::RetraceStart(k);
    EXPECT_EQ(web::Pacer::FrameAt(t), k);
    EXPECT_EQ(web::Pacer::FrameAt(t - 1), k - 1);
  }
  // 1796 seconds hold exactly 125875 frames.
  EXPECT_EQ(web::Pacer::FrameAt(uint64_t(pc::kClockHz) * 1796), 125875u);
}

TEST(Pacer, SoundClockIsThePlayedFramesOnEmulatedTime) {
  web::Pacer p;
  p.FollowSound(48000, 96000, 48000, 0);
  EXPECT_EQ(p.ShowTime(), pc::kClockHz);
  // Between reports the clock moves on with the time since, but never past what was handed over.
  p.FollowSound(48000, 96000, 48000, 0.01);
  EXPECT_EQ(p.ShowTime(), uint64_t(48480) * pc::kClockHz / 48000);
  p.FollowSound(48000, 48100, 48000, 0.05);
  EXPECT_EQ(p.ShowTime(), uint64_t(48100) * pc::kClockHz / 48000);
  // Hours of sound stay exact.
  const uint64_t hour = 3600ull * 44100;
  p.FollowSound(hour, hour, 44100, 0);
  EXPECT_EQ(p.ShowTime(), 3600ull * pc::kClockHz);
}

TEST(Pacer, TheProgramRunsUntilItIsTheLeadAhead) {
  web::Pacer p;
  const uint64_t lead = uint64_t(web::Pacer::kLeadSeconds * pc::kClockHz);
  p.FollowSound(4800, 4800, 48000, 0);  // 0.1 s
  const uint64_t now = p.ShowTime();
  p.OnPicture(now + lead - 1);
  EXPECT_TRUE(p.MayRun());
  p.OnPicture(now + lead);
  EXPECT_FALSE(p.MayRun());
}

TEST(Pacer, WallClockStartsAtTheNewestPictureAndRestartsWhenFarBehind) {
  web::Pacer p;
  const uint64_t first = pc::RetraceStart(1);
  p.OnPicture(first);
  p.FollowWall(5000.0);  // anchors: the clock is at the first picture
  EXPECT_EQ(p.ShowTime(), first);
  p.FollowWall(5100.0);
  EXPECT_EQ(p.ShowTime(), first + uint64_t(0.1 * pc::kClockHz));
  // The page was hidden for a minute: the show carries on from its newest picture.
  p.OnPicture(pc::RetraceStart(8));
  p.FollowWall(65100.0);
  EXPECT_EQ(p.ShowTime(), pc::RetraceStart(8));
  p.FollowWall(65200.0);
  EXPECT_EQ(p.ShowTime(), pc::RetraceStart(8) + uint64_t(0.1 * pc::kClockHz));
}

}  // namespace

TEST(Pacer, AfterAPauseTheWallClockCarriesOnFromThePictureOnScreen) {
  web::Pacer p;
  p.OnPicture(pc::RetraceStart(100));
  p.FollowWall(1000.0);
  p.FollowWall(1050.0);
  const uint64_t shown = p.ShowTime();
  EXPECT_EQ(shown, pc::RetraceStart(100) + uint64_t(0.05 * pc::kClockHz));
  p.OnPicture(pc::RetraceStart(110));  // made ahead of the clock, not shown yet
  // Hidden for 0.2 s (less than would restart the clock): no jump on return.
  p.Resume();
  p.FollowWall(1250.0);
  EXPECT_EQ(p.ShowTime(), shown);
  p.FollowWall(1260.0);
  EXPECT_EQ(p.ShowTime(), shown + uint64_t(0.01 * pc::kClockHz));
}

namespace pacing {

// Emulated time inside frame k's span (a quarter of the way through it), so frame k is due.
uint64_t In(uint64_t k) {
  return host::FrameTime(k) + (host::FrameTime(k + 1) - host::FrameTime(k)) / 4;
}

// Frame n is on screen from retrace n + 1, which ends its scan-out, to the next.
TEST(FramePacer, AFrameIsOnScreenFromTheRetraceAfterIt) {
  EXPECT_EQ(host::FrameDueAt(0), 0u);
  EXPECT_EQ(host::FrameDueAt(pc::RetraceStart(2) - 1), 0u);
  for (uint64_t n : {1ull, 2ull, 69ull, 1527ull, 125874ull}) {
    EXPECT_EQ(host::FrameTime(n), pc::RetraceStart(n + 1));
    EXPECT_EQ(host::FrameDueAt(host::FrameTime(n)), n);
    EXPECT_EQ(host::FrameDueAt(host::FrameTime(n) - 1), n - 1);
  }
}

// The shared rule on a clock that jitters: it never goes back, skips at most one frame at a
// refresh and never at two refreshes in a row, and jumps only after a stall.
TEST(FramePacer, AJitteringClockCatchesUpOneFrameAtATime) {
  host::FramePacer p;
  EXPECT_EQ(p.Refresh(In(1), false).frame, 1u);
  EXPECT_EQ(p.Refresh(In(4), false).frame, 3u);  // three ahead: one skipped
  EXPECT_EQ(p.Refresh(In(5), false).frame, 4u);  // two ahead, but the refresh before skipped
  EXPECT_EQ(p.Refresh(In(7), false).frame, 6u);  // one skipped
  EXPECT_EQ(p.Refresh(In(9), false).frame, 7u);  // again two ahead after a skip
  EXPECT_EQ(p.Refresh(In(9), false).frame, 9u);  // now the skip is allowed
  EXPECT_EQ(p.Refresh(In(6), false).frame, 9u);  // a clock that steps back: the picture holds
  EXPECT_EQ(p.Refresh(In(9), false).frame, 9u);
  // Further ahead than kResyncFrames (a stall): straight to the frame due.
  const uint64_t far = 9 + host::FramePacer::kResyncFrames + 1;
  EXPECT_EQ(p.Refresh(In(far), false).frame, far);
  EXPECT_EQ(p.Refresh(In(far + 1), false).frame, far + 1);
}

TEST(FramePacer, BlendWeighsTheNextFrameByTheMoment) {
  host::FramePacer p;
  const uint64_t a = host::FrameTime(10), b = host::FrameTime(11);
  host::PacedPick pick = p.Refresh(a + (b - a) / 4, true);
  EXPECT_EQ(pick.frame, 10u);
  EXPECT_EQ(pick.next, 11u);
  EXPECT_NEAR(pick.weight, 64u, 1u);
  pick = p.Refresh(b, true);  // on the retrace itself: that frame alone
  EXPECT_EQ(pick.frame, 11u);
  EXPECT_EQ(pick.weight, 0u);
}

TEST(FramePacer, RatesAndModesAreReadExactly) {
  host::RefreshRate r;
  ASSERT_TRUE(host::ParseRefreshRate("59.94", r));
  EXPECT_EQ(r.num * 100, r.den * 5994);
  EXPECT_EQ(host::RefreshRateText(r), "59.94");
  EXPECT_EQ(host::RefreshTime(r, 2997), uint64_t(pc::kClockHz) * 50);
  ASSERT_TRUE(host::ParseRefreshRate("144", r));
  EXPECT_EQ(host::RefreshTime(r, 144), uint64_t(pc::kClockHz));
  for (const char* bad : {"", "0", "0.5", "1001", "60.", ".5", "6x", "60.1234", "-60"})
    EXPECT_FALSE(host::ParseRefreshRate(bad, r)) << bad;
  host::PresentMode m;
  for (const char* name : {"auto", "even", "blend", "vrr"}) {
    ASSERT_TRUE(host::ParsePresentMode(name, m));
    EXPECT_STREQ(host::PresentModeName(m), name);
  }
  EXPECT_FALSE(host::ParsePresentMode("Even", m));
}

}  // namespace pacing
