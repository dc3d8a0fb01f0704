// The intro's command line: --help and --version answer without a display, a bad option is
// one line and exit 2, the options land where the host reads them; and where the picture
// goes in a window for each scale mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/sdl/desktop_options.h"
#include "host/sdl/presenter.h"
#include "tests/common/run_command.h"

namespace {

// A display that does not exist: an option that opened a window would fail or hang here.
const std::string kNoDisplay = "env DISPLAY=:9999 WAYLAND_DISPLAY= SDL_AUDIODRIVER=dummy ";
const std::string kProgram = SNOWSTAR_PROGRAM;

size_t Lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

TEST(DesktopCommandLine, HelpAndVersionAnswerWithoutADisplay) {
  std::string out;
  ASSERT_EQ(testutil::RunCommand("timeout 10 " + kNoDisplay + kProgram + " --help", out), 0) << out;
  EXPECT_EQ(out.rfind("usage: snowstar", 0), 0u) << out;
  for (const char* opt :
       {"--fullscreen", "--scale", "--present", "--volume", "--mute", "--repeat", "F12"})
    EXPECT_NE(out.find(opt), std::string::npos) << opt;
  ASSERT_EQ(testutil::RunCommand("timeout 10 " + kNoDisplay + kProgram + " --version", out), 0)
      << out;
  EXPECT_EQ(out.rfind("snowstar ", 0), 0u) << out;
  EXPECT_EQ(Lines(out), 1u) << out;
}

TEST(DesktopCommandLine, ABadOptionIsOneLineAndExitTwo) {
  for (const char* args : {"--bogus", "--scale huge", "--present fast", "--volume 150",
                           "--volume -1", "--volume", "show.mod"}) {
    SCOPED_TRACE(args);
    std::string out;
    EXPECT_EQ(testutil::RunCommand("timeout 10 " + kNoDisplay + kProgram + " " + args, out), 2)
        << out;
    EXPECT_EQ(Lines(out), 1u) << out;
    EXPECT_EQ(out.rfind("snowstar: ", 0), 0u) << out;
  }
}

// A display named that no server answers: said so, not in the words of SDL's fallback.
TEST(DesktopNoDisplay, ADisplayServerThatDoesNotAnswerIsNamed) {
  struct Case {
    const char* env;
    const char* says;
  } cases[] = {
      {"DISPLAY=:9999 WAYLAND_DISPLAY=", "no display (no display server answers at DISPLAY=:9999)"},
      {"DISPLAY= WAYLAND_DISPLAY=", "no display (DISPLAY and WAYLAND_DISPLAY are empty)"},
      {"DISPLAY=:9999 SDL_VIDEODRIVER=dummy",
       "no display (SDL_VIDEODRIVER=dummy draws off screen)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    std::string out;
    // (SDL's libraries leak at exit: no leak report from a sanitizer build.)
    EXPECT_EQ(testutil::RunCommand(std::string("timeout 20 env ASAN_OPTIONS=detect_leaks=0 ") +
                                       c.env + " SDL_AUDIODRIVER=dummy " + kProgram + " --mute",
                                   out),
              1)
        << out;
    EXPECT_NE(out.find(std::string("snowstar: cannot open the display: ") + c.says),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("has none"), std::string::npos) << out;
    EXPECT_NE(out.find("VGA-card"), std::string::npos) << out;  // the show's own message
  }
}

TEST(DesktopCommandLine, PresentModesReachTheHost) {
  const std::pair<const char*, host::PresentMode> cases[] = {{nullptr, host::PresentMode::Auto},
                                                             {"auto", host::PresentMode::Auto},
                                                             {"even", host::PresentMode::Even},
                                                             {"blend", host::PresentMode::Blend},
                                                             {"vrr", host::PresentMode::Vrr}};
  for (const auto& [name, mode] : cases) {
    std::vector<char*> argv{const_cast<char*>("snowstar")};
    if (name) {
      argv.push_back(const_cast<char*>("--present"));
      argv.push_back(const_cast<char*>(name));
    }
    host::DesktopOptions o;
    int code = -1;
    ASSERT_EQ(host::ParseDesktopArgs(int(argv.size()), argv.data(), o, code),
              host::ParseOutcome::Run);
    EXPECT_EQ(o.present, mode);
  }
}

TEST(DesktopCommandLine, OptionsReachTheHost) {
  struct Case {
    std::vector<const char*> args;
    bool fullscreen;
    host::ScaleMode scale;
    int volume;
    bool repeat;
  };
  const Case cases[] = {
      {{}, false, host::ScaleMode::Sharp, 100, false},
      {{"--fullscreen", "--scale", "integer"}, true, host::ScaleMode::Integer, 100, false},
      {{"--scale", "smooth", "--volume", "40", "--repeat"},
       false,
       host::ScaleMode::Smooth,
       40,
       true},
      {{"--volume", "40", "--mute"}, false, host::ScaleMode::Sharp, 0, false},
      {{"--scale=integer", "--volume=7"}, false, host::ScaleMode::Integer, 7, false},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("snowstar")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    host::DesktopOptions o;
    int code = -1;
    ASSERT_EQ(host::ParseDesktopArgs(int(argv.size()), argv.data(), o, code),
              host::ParseOutcome::Run);
    EXPECT_EQ(o.fullscreen, c.fullscreen);
    EXPECT_EQ(o.scale, c.scale);
    EXPECT_EQ(o.volume_percent, c.volume);
    EXPECT_EQ(o.repeat, c.repeat);
  }
}

TEST(PictureRect, EachModePlacesThePictureAt4To3) {
  struct Case {
    int ww, wh, h;
    host::ScaleMode mode;
    SDL_Rect want;
  };
  // The picture's width: 320 for mode 13h, 720 for the text screen (400 rows).
  const Case cases[] = {
      // Sharp and smooth: the largest 4:3 rectangle, centred.
      {960, 720, 200, host::ScaleMode::Sharp, {0, 0, 960, 720}},
      {1920, 1080, 200, host::ScaleMode::Smooth, {240, 0, 1440, 1080}},
      {1280, 1024, 400, host::ScaleMode::Sharp, {0, 32, 1280, 960}},
      // Integer: whole window pixels a row, the width from 4:3 (5x6 a pixel at 1600x1200).
      {1600, 1200, 200, host::ScaleMode::Integer, {0, 0, 1600, 1200}},
      {960, 720, 200, host::ScaleMode::Integer, {80, 60, 800, 600}},       // 3 a row
      {1920, 1080, 200, host::ScaleMode::Integer, {293, 40, 1333, 1000}},  // 5, not 1280 wide
      // The text screen at a whole number both ways: 720x400 in 960x720, 1440x800 in 1920x1200.
      {960, 720, 400, host::ScaleMode::Integer, {120, 160, 720, 400}},
      {1920, 1200, 400, host::ScaleMode::Integer, {240, 200, 1440, 800}},
      {2160, 1200, 400, host::ScaleMode::Integer, {0, 0, 2160, 1200}},
      {1280, 800, 200, host::ScaleMode::Integer, {106, 0, 1067, 800}},    // the width decides
      {1000, 1200, 200, host::ScaleMode::Integer, {100, 300, 800, 600}},  // 4 would be too wide
      {300, 150, 200, host::ScaleMode::Integer, {16, -25, 267, 200}},     // never below 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ww) + "x" + std::to_string(c.wh) + " mode " +
                 std::to_string(int(c.mode)));
    const SDL_Rect r = host::PictureRect(c.ww, c.wh, c.h == 400 ? 720 : 320, c.h, c.mode);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
}

// Whatever the window, integer scaling gives whole pixels down and a 4:3 shape: never the
// squashed 16:10 of whole pixels both ways.
TEST(PictureRect, IntegerScalingKeeps4To3InAnyWindow) {
  for (int h : {200}) {
    for (int ww = 200; ww <= 3840; ww += 37) {
      for (int wh = 150; wh <= 2160; wh += 41) {
        const SDL_Rect r = host::PictureRect(ww, wh, 320, h, host::ScaleMode::Integer);
        ASSERT_EQ(r.h % h, 0) << ww << "x" << wh;
        ASSERT_LE(std::abs(3 * r.w - 4 * r.h), 2) << ww << "x" << wh << ": " << r.w << "x" << r.h;
        if (r.h > h) {  // the largest: one more a row would not fit
          ASSERT_LE(r.h, wh) << ww << "x" << wh;
          ASSERT_LE(r.w, ww) << ww << "x" << wh;
        }
        const int more = r.h + h;
        ASSERT_TRUE(more > wh || (more * 4 + 1) / 3 > ww) << ww << "x" << wh;
      }
    }
  }
}

// The text screen at integer scale: the same whole number of window pixels each way, the
// largest that fits (never below 1), so no letter loses a pixel column.
TEST(PictureRect, IntegerScalingDrawsTheTextScreenWholeBothWays) {
  for (int ww = 200; ww <= 3840; ww += 37) {
    for (int wh = 150; wh <= 2160; wh += 41) {
      const SDL_Rect r = host::PictureRect(ww, wh, 720, 400, host::ScaleMode::Integer);
      ASSERT_EQ(r.w % 720, 0) << ww << "x" << wh;
      ASSERT_EQ(r.w / 720 * 400, r.h) << ww << "x" << wh;
      const int k = r.w / 720;
      ASSERT_GE(k, 1);
      if (k > 1) {
        ASSERT_TRUE(r.w <= ww && r.h <= wh) << ww << "x" << wh;
      }
      ASSERT_TRUE((k + 1) * 720 > ww || (k + 1) * 400 > wh) << ww << "x" << wh;
      ASSERT_EQ(r.x, (ww - r.w) / 2);
      ASSERT_EQ(r.y, (wh - r.h) / 2);
    }
  }
}

TEST(BlendArgb, MixesEachComponentByTheWeight) {
  const uint32_t a[] = {0xFF000000u, 0xFFFFFFFFu, 0xFF204060u, 0xFF102030u};
  const uint32_t b[] = {0xFFFFFFFFu, 0xFF000000u, 0xFF204060u, 0xFF302010u};
  uint32_t out[4];
  host::BlendArgb(a, b, 64, out, 4);  // a quarter of b
  EXPECT_EQ(out[0], 0xFF404040u);     // 255 / 4 = 63.75
  EXPECT_EQ(out[1], 0xFFBFBFBFu);     // 255 * 3 / 4 = 191.25
  EXPECT_EQ(out[2], 0xFF204060u);
  EXPECT_EQ(out[3], 0xFF182028u);  // 16 + 8, 32, 48 - 8
  host::BlendArgb(a, b, 0, out, 4);
  EXPECT_EQ(out[1], a[1]);
  host::BlendArgb(a, b, 256, out, 4);
  EXPECT_EQ(out[0], b[0]);
  EXPECT_EQ(out[3], b[3]);
}

}  // namespace
