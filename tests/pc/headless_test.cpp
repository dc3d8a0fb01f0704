// The headless host and the machine: scripted keys, caps, frames, determinism.
#include <gtest/gtest.h>

#include "host/headless/headless.h"
#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/runtime.h"
#include "pc/vga.h"

namespace {

void WaitRetrace() {
  while ((In8(0x3DA) & 8) == 0) {
  }
  while ((In8(0x3DA) & 8) != 0) {
  }
}

// A frame loop of the show's kind: the keyboard interrupt masked (the system's handler
// would take the codes), then each pass waits for the retrace and tests port 60h for
// Esc. It ends with the number of the pass that saw Esc.
void FrameLoop() {
  Out8(0x21, static_cast<uint8_t>(In8(0x21) | 0x02));
  for (uint16_t pass = 1;; ++pass) {
    WaitRetrace();
    if (In8(0x60) == 0x01) Halt(pass);
  }
}

headless::Options NoCard() {
  headless::Options o;
  o.config.card_base = 0;
  return o;
}

TEST(Headless, EscAtFrameNIsSeenByPassN) {
  for (uint64_t n : {1u, 2u, 75u, 700u}) {
    headless::Options o = NoCard();
    o.keys = {{n, 0x01}};
    std::vector<uint64_t> numbers;
    o.on_frame = [&](const pc::Frame& f) { numbers.push_back(f.number); };
    headless::Result r = headless::Run(FrameLoop, o);
    EXPECT_EQ(r.exit_code, static_cast<int>(n));
    EXPECT_EQ(r.keys_delivered, 1u);
    EXPECT_FALSE(r.capped);
    // Frames 1..n-1 from retraces 2..n, then frame n delivered at exit.
    ASSERT_EQ(numbers.size(), n);
    for (uint64_t i = 0; i < n; ++i) EXPECT_EQ(numbers[i], i + 1);
    EXPECT_EQ(r.frames, n);
    EXPECT_EQ(pc::FrameCount(), n);
    EXPECT_GE(r.end_time, pc::RetraceStart(n));
    EXPECT_LT(r.end_time, pc::RetraceStart(n + 1));
  }
}

TEST(Headless, CodesOfOneFrameAreReadOnePassEach) {
  // The controller holds each code until the frame loop reads it; the next follows.
  const struct {
    std::vector<headless::ScriptedKey> keys;
    int pass;  // the pass that reads Esc
  } cases[] = {
      {{{10, 0x01}, {10, 0x81}}, 10},                // press and release within one pass
      {{{10, 0x1C}, {10, 0x01}, {10, 0x81}}, 11},    // Esc behind another key's make
      {{{10, 0x1C}, {10, 0x9C}, {10, 0x01}}, 12},
      {{{10, 0x01}, {10, 0x81}, {20, 0x01}}, 10},
  };
  for (const auto& c : cases) {
    headless::Options o = NoCard();
    o.keys = c.keys;
    o.max_frames = 100;
    headless::Result r = headless::Run(FrameLoop, o);
    EXPECT_EQ(r.exit_code, c.pass);
    EXPECT_FALSE(r.capped);
  }
}

TEST(Headless, CapsStopARunawayProgram) {
  headless::Options o = NoCard();
  o.max_frames = 100;
  headless::Result r = headless::Run(FrameLoop, o);
  EXPECT_TRUE(r.capped);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.frames, 100u);

  o.max_frames = 0;
  o.max_time = 10 * pc::kClockHz;
  r = headless::Run(FrameLoop, o);
  EXPECT_TRUE(r.capped);
  EXPECT_GE(r.end_time, o.max_time);
  EXPECT_LT(r.end_time, o.max_time + pc::kClockHz / 70 + 1);  // at the first retrace after it
  EXPECT_NEAR(static_cast<double>(r.frames), 700.86, 1.0);
}

TEST(Headless, AMachineIsLeftOnAndTheNextRunStartsFresh) {
  headless::Options o = NoCard();
  o.keys = {{5, 0x01}};
  headless::Run(FrameLoop, o);
  const uint64_t t = pc::Now();
  In8(0x3DA);  // the machine is still usable; the host's callbacks are quiet now
  pc::AdvanceTo(t + pc::kClockHz);
  headless::Result again = headless::Run([] { Halt(static_cast<uint16_t>(pc::Now())); }, o);
  EXPECT_EQ(again.exit_code, 0);  // time starts at 0 again
  EXPECT_EQ(In8(0x60), 0x00);      // and no key is left from before
}

TEST(Headless, RunsAreDeterministic) {
  auto run = [] {
    headless::Options o = NoCard();
    o.keys = {{300, 0x01}};
    std::vector<uint64_t> times;
    o.on_frame = [&](const pc::Frame& f) { times.push_back(f.time); };
    headless::Run([] {
      SetIntVec(0x08, [] { Out8(0x20, 0x20); });
      Out8(0x43, 0x36);
      Out8(0x40, 1193 & 0xFF);
      Out8(0x40, 1193 >> 8);
      FrameLoop();
    }, o);
    return times;
  };
  EXPECT_EQ(run(), run());
}

TEST(Headless, StderrIsPassedThroughWhenNotCaptured) {
  headless::Options o = NoCard();
  o.capture_stderr = false;
  ::testing::internal::CaptureStderr();
  headless::Result r = headless::Run([] { RunError(100); }, o);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.exit_code, 100);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_NE(printed.find("Runtime error 100\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(Headless, CapturesTheCardsOutputAtItsRate) {
  headless::Options o;  // the card at 0x220
  o.capture_audio = true;
  headless::Result r = headless::Run([] { pc::AdvanceTo(pc::kClockHz); }, o);
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_GT(r.audio_rate_hz, 0.0);
  EXPECT_FALSE(r.audio_rate_changed);
  // One emulated second of stereo frames, up to one mixing block short.
  const double frames = r.audio.size() / 2.0;
  EXPECT_LE(frames, r.audio_rate_hz + 1);
  EXPECT_GT(frames, r.audio_rate_hz * 0.95);

  o.capture_audio = false;
  r = headless::Run([] { pc::AdvanceTo(pc::kClockHz); }, o);
  EXPECT_TRUE(r.audio.empty());
}

}  // namespace
