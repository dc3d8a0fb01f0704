// The intro's command line: --help and --version answer without a display, a bad option is
// one line and exit 2, the options land where the host reads them; and where the picture
// goes in a window for each scale mode.
#include <gtest/gtest.h>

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
  for (const char* opt : {"--fullscreen", "--scale", "--volume", "--mute", "--repeat", "F12"})
    EXPECT_NE(out.find(opt), std::string::npos) << opt;
  ASSERT_EQ(testutil::RunCommand("timeout 10 " + kNoDisplay + kProgram + " --version", out), 0)
      << out;
  EXPECT_EQ(out.rfind("snowstar ", 0), 0u) << out;
  EXPECT_EQ(Lines(out), 1u) << out;
}

TEST(DesktopCommandLine, ABadOptionIsOneLineAndExitTwo) {
  for (const char* args :
       {"--bogus", "--scale huge", "--volume 150", "--volume -1", "--volume", "show.mod"}) {
    SCOPED_TRACE(args);
    std::string out;
    EXPECT_EQ(testutil::RunCommand("timeout 10 " + kNoDisplay + kProgram + " " + args, out), 2)
        << out;
    EXPECT_EQ(Lines(out), 1u) << out;
    EXPECT_EQ(out.rfind("snowstar: ", 0), 0u) << out;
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
    int ww, wh, w, h;
    host::ScaleMode mode;
    SDL_Rect want;
  };
  const Case cases[] = {
      // Sharp and smooth: the largest 4:3 rectangle, centred.
      {960, 720, 320, 200, host::ScaleMode::Sharp, {0, 0, 960, 720}},
      {1920, 1080, 320, 200, host::ScaleMode::Smooth, {240, 0, 1440, 1080}},
      {1280, 1024, 720, 400, host::ScaleMode::Sharp, {0, 32, 1280, 960}},
      // Integer: whole pixels, 6/5 as tall as wide where they fit (5x6 at 1600x1200).
      {1600, 1200, 320, 200, host::ScaleMode::Integer, {0, 0, 1600, 1200}},
      {960, 720, 320, 200, host::ScaleMode::Integer, {0, 60, 960, 600}},  // 3x3, the nearest that
                                                                          // fits
      {1920, 1080, 320, 200, host::ScaleMode::Integer, {320, 40, 1280, 1000}},  // 4x5
      {1920, 1200, 720, 400, host::ScaleMode::Integer, {240, 0, 1440, 1200}},   // 2x3
      {300, 150, 320, 200, host::ScaleMode::Integer, {-10, -25, 320, 200}},     // never below 1x1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ww) + "x" + std::to_string(c.wh) + " mode " +
                 std::to_string(int(c.mode)));
    const SDL_Rect r = host::PictureRect(c.ww, c.wh, c.w, c.h, c.mode);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
}

}  // namespace
