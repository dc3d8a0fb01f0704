// The show on the headless host: timeline, snow and logo on screen, closing and end screen.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <tuple>
#include <vector>

#include "intro/intro.h"
#include "intro/show_data.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "run_fixture.h"

namespace {

struct PassRecord {
  uint8_t logo_done, scroller_on, text_done, star_parked, logo_column;
  int16_t star_y;
  bool scroller_moved;  // the scroller's state changed in this pass
  int stray_snow;       // 250 pixels on screen at no flake's position
  int bad_logo_box;     // pixels of the logo box that are neither logo, flake nor star
  int star_in_text;     // star colours below row 101 while the text runs
};

constexpr int kMaxPasses = 20000;
int g_text_done_pass = 0;
std::vector<PassRecord> g_passes;

bool IsStarColour(uint8_t v) { return v >= 60 && v <= 120; }

void DrivePasses() {
  g_passes.clear();
  IntroStartUp();
  g_text_done_pass = 0;
  for (int n = 1; n <= kMaxPasses && (g_text_done_pass == 0 || n <= g_text_done_pass + 100); ++n) {
    std::array<Flake, kFlakeCount> flakes;
    std::copy(Flakes, Flakes + kFlakeCount, flakes.begin());
    const auto scroller =
        std::make_tuple(ScrollLine, ScrollChar, Pausing, PauseCount, Wiping, WipeRow, TextDone);
    FramePass();
    const uint8_t* screen = GraphicsMemory();
    PassRecord r{LogoDone, ScrollerOn, TextDone, StarParked, LogoColumn, StarY, false, 0, 0, 0};
    r.scroller_moved = scroller != std::make_tuple(ScrollLine, ScrollChar, Pausing, PauseCount,
                                                   Wiping, WipeRow, TextDone);
    for (int i = 0; i < 64000; ++i) {
      if (screen[i] != SnowColour) continue;
      bool at_flake = false;
      for (const Flake& f : flakes) at_flake = at_flake || PixelOffset(FlakeColumn(f), f.y) == i;
      r.stray_snow += !at_flake;
    }
    if (n >= 75) {
      for (int y = 10; y < 44; ++y) {
        for (int x = 245; x < 319; ++x) {
          const uint8_t v = screen[y * 320 + x];
          const uint8_t logo = static_cast<uint8_t>(LogoImage[(y - 10) * 74 + (x - 245)] + 212);
          r.bad_logo_box += !(v == logo || v == SnowColour || IsStarColour(v));
        }
      }
    }
    if (StarY == 45 && ScrollerOn == 1 && TextDone == 0) {
      for (int i = 102 * 320; i < 64000; ++i) r.star_in_text += IsStarColour(screen[i]);
    }
    g_passes.push_back(r);
    if (TextDone == 1 && g_text_done_pass == 0) g_text_done_pass = n;
  }
}

}  // namespace

TEST(Show, TimelineAndWhatTheScreenHolds) {
  headless::Options o;
  o.config = fixture::MachineConfig(fixture::StarProgram("show_star.bin"));
  o.rand_seed = 99;
  ASSERT_EQ(headless::Run(DrivePasses, o).exit_code, 0);
  ASSERT_GT(g_text_done_pass, 331) << "the text must end within the passes driven";
  const int passes = static_cast<int>(g_passes.size());
  ASSERT_EQ(passes, g_text_done_pass + 100);
  const auto& at = [](int n) { return g_passes[n - 1]; };  // pass n, counted from 1
  EXPECT_EQ(at(73).logo_done, 0);
  EXPECT_EQ(at(74).logo_done, 1);
  EXPECT_EQ(at(74).logo_column, 74);
  EXPECT_EQ(at(3).star_y, -64);
  EXPECT_EQ(at(329).star_y, 44);
  EXPECT_EQ(at(329).scroller_on, 0);
  EXPECT_EQ(at(330).star_y, 45);
  EXPECT_EQ(at(330).scroller_on, 1);
  EXPECT_FALSE(at(330).scroller_moved);
  EXPECT_TRUE(at(331).scroller_moved);
  int text_done_pass = 0;
  for (int n = 1; n <= passes; ++n) {
    const PassRecord r = at(n);
    EXPECT_GE(r.star_y, -65);
    EXPECT_LE(r.star_y, 100);
    EXPECT_LE(r.logo_column, 74);
    EXPECT_EQ(r.stray_snow, 0) << "pass " << n;
    EXPECT_EQ(r.bad_logo_box, 0) << "pass " << n;
    EXPECT_EQ(r.star_in_text, 0) << "pass " << n;
    if (n < 331) {
      EXPECT_FALSE(r.scroller_moved) << n;
    }
    if (r.text_done && !text_done_pass) text_done_pass = n;
  }
  EXPECT_EQ(text_done_pass, g_text_done_pass);
  // From the pass after TextDone the star sinks one row a frame from 45 to 100 and stays.
  EXPECT_EQ(at(text_done_pass).star_y, 45);
  EXPECT_EQ(at(text_done_pass + 1).star_y, 46);
  EXPECT_EQ(at(text_done_pass + 55).star_y, 100);
  EXPECT_EQ(at(text_done_pass + 55).star_parked, 1);
  EXPECT_EQ(at(text_done_pass + 54).star_parked, 0);
  EXPECT_EQ(at(passes).star_y, 100);
}

namespace {
struct ClosingWatch {
  uint64_t frames = 0, graphics = 0, closing_frames = 0, border_writes = 0, last_graphics = 0;
  pc::Frame last{};
  std::vector<uint8_t> last_text;
};
ClosingWatch g_watch;
}  // namespace

// Esc in every state of the show leads through the same closing sequence to the end screen.
TEST(Show, EscAnywhereEndsWithTheClosingSequenceAndTheEndScreen) {
  const std::string program = fixture::StarProgram("closing_star.bin");
  for (uint64_t esc : {1u, 40u, 200u, 400u, 900u}) {
    g_watch = {};
    headless::Options o = fixture::ShowOptions(program, esc);
    o.on_frame = [](const pc::Frame& f) {
      ++g_watch.frames;
      if (f.graphics) {
        ++g_watch.graphics;
        g_watch.last_graphics = f.number;
        if (std::memcmp(f.palette, ClosingPalette, 768) == 0) {
          ++g_watch.closing_frames;
          for (int i = 0; i < 320; ++i) {
            g_watch.border_writes += f.pixels[i] != 0;
            g_watch.border_writes += f.pixels[199 * 320 + i] != 0;
          }
          for (int y = 0; y < 200; ++y) {
            g_watch.border_writes += f.pixels[y * 320] != 0;
            g_watch.border_writes += f.pixels[y * 320 + 319] != 0;
          }
        }
      }
      g_watch.last = f;
    };
    const headless::Result r = headless::Run(IntroMain, o);
    EXPECT_EQ(r.exit_code, 0) << esc;
    EXPECT_FALSE(r.capped) << esc;
    // Pass esc sees Esc and its page is frame esc; the fade's 64 retraces deliver frames
    // esc..esc+63, the closing picture's 220 deliver esc+64..esc+283 (the last step's
    // picture is followed by the text mode, not by a retrace).
    EXPECT_EQ(g_watch.last_graphics, esc + 63 + 220) << esc;
    EXPECT_EQ(g_watch.closing_frames, 220u) << esc;
    EXPECT_EQ(g_watch.border_writes, 0u) << esc;
    EXPECT_EQ(std::memcmp(TextMemory(), EndScreenImage, 4000), 0) << esc;
    EXPECT_FALSE(g_watch.last.graphics);
    EXPECT_EQ(g_watch.last.start_address, 0);
    EXPECT_EQ(g_watch.last.preset_row_scan, 0);
    EXPECT_TRUE(g_watch.last.cursor_visible);
    EXPECT_EQ(g_watch.last.cursor_row, 7);
    EXPECT_EQ(g_watch.last.cursor_column, 0);
    EXPECT_EQ(TextAttr, 7);
  }
}

// A tap of Esc shorter than a frame (make and break delivered together) still ends the
// show: the controller holds the make until the frame loop reads it.
TEST(Show, EscTappedWithinOneFrameEndsTheShow) {
  const std::string program = fixture::StarProgram("tap_star.bin");
  for (uint64_t esc : {5u, 300u}) {
    headless::Options o = fixture::ShowOptions(program, esc);
    o.keys = {{esc, 0x01}, {esc, 0x81}};
    uint64_t last_graphics = 0;
    o.on_frame = [&last_graphics](const pc::Frame& f) {
      if (f.graphics) last_graphics = f.number;
    };
    const headless::Result r = headless::Run(IntroMain, o);
    EXPECT_EQ(r.exit_code, 0) << esc;
    EXPECT_FALSE(r.capped) << esc;
    EXPECT_EQ(r.keys_delivered, 2u) << esc;
    EXPECT_EQ(last_graphics, esc + 63 + 220) << esc;  // the closing began at pass esc
  }
}
