// The headless host and the machine: scripted keys, caps, frames, determinism.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "host/headless/headless.h"
#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/gf1_registers.h"
#include "pc/memory.h"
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
    EXPECT_GE(r.end_time_clocks, pc::RetraceStart(n));
    EXPECT_LT(r.end_time_clocks, pc::RetraceStart(n + 1));
  }
}

TEST(Headless, CodesOfOneFrameAreReadOnePassEach) {
  // The controller holds each code until the frame loop reads it; the next follows.
  const struct {
    std::vector<headless::ScriptedKey> keys;
    int pass;  // the pass that reads Esc
  } cases[] = {
      {{{10, 0x01}, {10, 0x81}}, 10},              // press and release within one pass
      {{{10, 0x1C}, {10, 0x01}, {10, 0x81}}, 11},  // Esc behind another key's make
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
  o.max_time_clocks = 10 * pc::kClockHz;
  r = headless::Run(FrameLoop, o);
  EXPECT_TRUE(r.capped);
  EXPECT_GE(r.end_time_clocks, o.max_time_clocks);
  EXPECT_LT(r.end_time_clocks,
            o.max_time_clocks + pc::kClockHz / 70 + 1);  // at the first retrace after it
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
  EXPECT_EQ(In8(0x60), 0x00);     // and no key is left from before
}

// A program whose pictures depend on when the timer interrupts come (each frame shows
// the interrupt count) and which starts one card voice looping over sound memory.
uint32_t g_interrupts = 0;
void TimedProgram() {
  using namespace pc::gf1;
  constexpr uint16_t kBase = 0x220;
  auto reg16 = [](uint8_t reg, uint16_t v) {
    Out8(kBase + kPortRegisterSelect, reg);
    Out16(kBase + kPortDataLow, v);
  };
  auto reg8 = [](uint8_t reg, uint8_t v) {
    Out8(kBase + kPortRegisterSelect, reg);
    Out8(kBase + kPortDataHigh, v);
  };
  g_interrupts = 0;
  SetIntVec(0x08, [] {
    ++g_interrupts;
    Out8(0x20, 0x20);
  });
  Out8(0x43, 0x36);
  Out8(0x40, 1193 & 0xFF);
  Out8(0x40, 1193 >> 8);
  reg8(kRegReset, kResetRun | kResetDac | kResetIrq);
  Out8(kBase + kPortVoiceSelect, 0);
  reg16(kRegLoopStartHigh, 0);
  reg16(kRegLoopStartLow, 0);
  reg16(kRegLoopEndHigh, 0x8000 >> 7);  // address 0x8000
  reg16(kRegLoopEndLow, 0);
  reg16(kRegPositionHigh, 0);
  reg16(kRegPositionLow, 0);
  reg16(kRegFrequency, 0x0700);
  reg16(kRegVolume, 0xE000);
  reg8(kRegPan, 3);
  reg8(kRegVoiceControl, kVoiceLoop);  // running, looping over the power-on memory
  for (uint16_t pass = 1;; ++pass) {
    WaitRetrace();
    std::snprintf(reinterpret_cast<char*>(TextMemory()), 16, "%u", g_interrupts);
    if (In8(0x60) == 0x01) Halt(pass);
  }
}

uint64_t Fnv(uint64_t h, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

TEST(Headless, RunsAreDeterministic) {
  struct Run {
    std::vector<uint64_t> pictures;  // a hash of each frame's text memory
    std::vector<int16_t> sound;
  };
  auto run = [] {
    Run out;
    headless::Options o;  // the card at 0x220
    o.keys = {{300, 0x01}};
    o.capture_audio = true;
    o.on_frame = [&](const pc::Frame& f) {
      out.pictures.push_back(Fnv(0xCBF29CE484222325ull, f.text, pc::kTextMemoryBytes));
    };
    headless::Result r = headless::Run(TimedProgram, o);
    EXPECT_EQ(r.exit_code, 300);
    out.sound = r.audio;
    return out;
  };
  const Run a = run(), b = run();
  ASSERT_EQ(a.pictures.size(), 300u);
  EXPECT_EQ(a.pictures, b.pictures);
  EXPECT_EQ(a.sound, b.sound);
  // Neither is trivially equal: the pictures change from frame to frame with the count,
  // and the voice is heard.
  EXPECT_NE(a.pictures[10], a.pictures[11]);
  ASSERT_GT(a.sound.size(), 44100u * 2 * 4);
  int peak = 0;
  for (int16_t v : a.sound) peak = std::max(peak, std::abs(int{v}));
  EXPECT_GT(peak, 1000);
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
