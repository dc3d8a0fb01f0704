// Faults of the intro in process on the headless host, where what the program did before
// it stopped can be seen: the display mode, the loader's status, the sound, stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "intro/intro.h"
#include "pc/machine.h"
#include "player/song.h"
#include "tests/faults/damaged.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kEscFrame = 300;

struct Seen {
  headless::Result result;
  uint64_t graphics_frames = 0;
  uint16_t load_status = 0;  // as the show ran, or at the stop before it
  uint8_t module_loaded = 0;
  bool audible = false;
};

// Runs the intro on `file` with the tail's positions given; Esc at kEscFrame.
Seen RunIntro(const std::string& file, uint32_t module_offset, uint32_t star_offset,
              pc::Config config = {}) {
  Seen seen;
  headless::Options o;
  config.host.files.program_path = file;
  o.config = config;
  o.keys = {{kEscFrame, 0x01}, {kEscFrame + 1, 0x81}};
  o.rand_seed = 7;
  o.max_frames = kEscFrame + 3000;
  o.capture_audio = true;
  std::vector<uint32_t> rgb;
  o.on_frame = [&](const pc::Frame& f) {
    if (f.graphics) ++seen.graphics_frames;
    // The loader's outcome as the show runs (the closing sequence unloads the song).
    if (f.graphics && f.number < kEscFrame)
      seen.load_status = uint16_t(LoadStatus), seen.module_loaded = ModuleLoaded;
    int w = 0, h = 0;
    if (!f.graphics) pc::FrameToRgb(f, rgb, w, h);  // text frames use the console font
  };
  ModuleOffset = module_offset;
  StarOffset = star_offset;
  seen.result = headless::Run(IntroMain, o);
  if (seen.graphics_frames == 0)
    seen.load_status = uint16_t(LoadStatus), seen.module_loaded = ModuleLoaded;
  for (int16_t s : seen.result.audio) seen.audible |= s != 0;
  ModuleOffset = 0;
  StarOffset = 0;
  pc::PowerOff();
  return seen;
}

class FaultsInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("snowstar-faults-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const Bytes& b) {
    return WriteBytes((dir / name).string(), b);
  }

  fs::path dir;
  ShowParts parts = ShowParts::Load();
};

// The real tail cut anywhere before the star object's end: the star is read first, so the
// run-time error stops the program while the screen is still in text mode.
TEST_F(FaultsInProcess, CutTailStopsWithTheRuntimeErrorBeforeGraphicsMode) {
  tail::Layout l;
  const Bytes program = ProgramFile(parts, parts.module, l);
  const struct {
    const char* where;
    size_t size;
  } cuts[] = {{"module header", l.module_offset + 600},
              {"pattern data", l.module_offset + ModPatternStart() + 512},
              {"sample data", l.star_offset - 64},
              {"star object", l.star_offset + 10}};
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.where);
    const Seen s = RunIntro(Write("cut", Cut(program, c.size)), l.module_offset, l.star_offset);
    EXPECT_EQ(s.result.exit_code, 100);
    EXPECT_EQ(s.result.stderr_text, "Runtime error 100\n");
    EXPECT_EQ(s.graphics_frames, 0u);
    EXPECT_FALSE(s.result.capped);
  }
}

// A file whose module comes last (star object first) reaches the module loader's own
// failure paths: an unreadable signature or a cut inside the patterns or samples stops
// the program with the run-time error after mode 13h is set; a header cut short of its
// 1084 bytes is a failed load, and the show runs silent to its normal end.
TEST_F(FaultsInProcess, ModuleCutWithTheStarAheadOfIt) {
  const uint32_t star_offset = 4096;
  const uint32_t module_offset = star_offset + static_cast<uint32_t>(parts.star.size());
  Bytes file(star_offset, 0x90);
  file.insert(file.end(), parts.star.begin(), parts.star.end());
  file.insert(file.end(), parts.module.begin(), parts.module.end());
  const struct {
    const char* where;
    size_t size;
    int code;
  } cuts[] = {{"signature", module_offset + 40, 100},
              {"header", module_offset + 600, 0},
              {"pattern data", module_offset + ModPatternStart() + 512, 100},
              {"sample data", file.size() - 64, 100}};
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.where);
    const Seen s = RunIntro(Write("cut", Cut(file, c.size)), module_offset, star_offset);
    EXPECT_EQ(s.result.exit_code, c.code);
    EXPECT_FALSE(s.result.capped);
    EXPECT_EQ(s.module_loaded, 0);
    EXPECT_FALSE(s.audible);
    if (c.code != 0) {
      EXPECT_EQ(s.result.stderr_text, "Runtime error 100\n");
      EXPECT_LE(s.graphics_frames, 1u) << "stopped before the show's first frame";
    } else {
      EXPECT_EQ(s.load_status, 2);
      EXPECT_EQ(s.result.stderr_text, "");
      EXPECT_GT(s.graphics_frames, kEscFrame);
    }
  }
}

// Contents that fail the loader's checks: the show runs without music and ends with 0.
TEST_F(FaultsInProcess, ModuleFailingItsChecksLeavesTheShowSilent) {
  const struct {
    const char* what;
    Bytes module;
    uint16_t status;
  } modules[] = {{"more than 32 channels", TooManyChannels(parts.module), 1},
                 {"an order entry above 127", BadOrder(parts.module), 2}};
  for (const auto& m : modules) {
    SCOPED_TRACE(m.what);
    tail::Layout l;
    const std::string program = Write("program", ProgramFile(parts, m.module, l));
    const Seen s = RunIntro(program, l.module_offset, l.star_offset);
    EXPECT_EQ(s.result.exit_code, 0);
    EXPECT_FALSE(s.result.capped);
    EXPECT_EQ(s.load_status, m.status);
    EXPECT_EQ(s.module_loaded, 0);
    EXPECT_FALSE(s.audible);
    EXPECT_GT(s.graphics_frames, kEscFrame);
    EXPECT_EQ(s.result.stderr_text, "");
  }
  // The same program with the show's own module is heard, so silence above means something.
  tail::Layout l;
  const std::string program = Write("program", ProgramFile(parts, parts.module, l));
  const Seen s = RunIntro(program, l.module_offset, l.star_offset);
  EXPECT_EQ(s.result.exit_code, 0);
  EXPECT_EQ(s.module_loaded, 1);
  EXPECT_TRUE(s.audible);
}

// No console font: one note on stderr, text drawn blank, and the show runs to its end.
// No sound card: nothing is said and the show runs on silent.
TEST_F(FaultsInProcess, MissingFontOrCardDoesNotStopTheShow) {
  tail::Layout l;
  const std::string program = Write("program", ProgramFile(parts, parts.module, l));
  pc::Config no_font;
  no_font.host.display.font_path = (dir / "no-such-font.psf.gz").string();
  Seen s = RunIntro(program, l.module_offset, l.star_offset, no_font);
  EXPECT_EQ(s.result.exit_code, 0);
  EXPECT_FALSE(s.result.capped);
  EXPECT_EQ(s.result.stderr_text, "snowstar: console font " + no_font.host.display.font_path +
                                      " not found; text is drawn blank\n");
  EXPECT_GT(s.graphics_frames, kEscFrame);
  EXPECT_TRUE(s.audible);

  pc::Config no_card;
  no_card.card_base = 0;
  s = RunIntro(program, l.module_offset, l.star_offset, no_card);
  EXPECT_EQ(s.result.exit_code, 0);
  EXPECT_FALSE(s.result.capped);
  EXPECT_EQ(s.result.stderr_text, "");
  EXPECT_GT(s.graphics_frames, kEscFrame);
  EXPECT_FALSE(s.audible);
}

}  // namespace
}  // namespace faults
