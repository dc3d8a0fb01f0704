// The three programs on one table of command lines: a value after "=" does what the same
// value as the next argument does, and a bad option or a number that is not plainly decimal
// is refused by each in one line naming the program and the option.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/run_command.h"

namespace {

namespace fs = std::filesystem;

struct Program {
  std::string name;
  std::string path;
  int usage_status;  // the exit status of a bad command line
};

// No display and no sound device: nothing here may open a window or play.
const std::string kQuiet = "env DISPLAY=:9999 WAYLAND_DISPLAY= SDL_AUDIODRIVER=dummy timeout 60 ";

std::vector<Program> Programs() {
  std::vector<Program> p = {{"snowstar-play", PLAY_PROGRAM, 1},
                            {"snowstar-capture", CAPTURE_PROGRAM, 2}};
#ifdef SNOWSTAR_PROGRAM
  p.push_back({"snowstar", SNOWSTAR_PROGRAM, 2});
#endif
  return p;
}

const std::string kModule = SHOW_MODULE;

std::string Bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(ProgramLines, ABadCommandLineIsOneLineNamingTheProgramAndTheOption) {
  struct Case {
    std::string program;
    std::string args;
    std::string says;
  };
  const std::string m = " " + kModule;
  const Case cases[] = {
      // Numbers in hexadecimal, with something after them, or not numbers.
      {"snowstar-play", "--seek 0x10" + m, "--seek wants a time"},
      {"snowstar-play", "--seek=0x10" + m, "--seek wants a time"},
      {"snowstar-play", "--gain 0x10" + m, "--gain wants decibels"},
      {"snowstar-play", "--gain=-0x1p2" + m, "--gain wants decibels"},
      {"snowstar-play", "--gain inf" + m, "--gain wants decibels"},
      {"snowstar-play", "--seconds 0x10" + m, "--seconds wants"},
      {"snowstar-play", "--rate 0xAC44" + m, "--rate wants"},
      {"snowstar-play", "--stereo 40%" + m, "--stereo wants"},
      {"snowstar-play", "--gv=+64" + m, "--gv wants"},
      {"snowstar-play", "--mute 0x1" + m, "--mute wants channels"},
      {"snowstar-play", "--seek 1:0x10" + m, "--seek wants a time"},
      {"snowstar-capture", "--every 0x10 --crc", "bad --every: '0x10'"},
      {"snowstar-capture", "--esc-at=1e3 --crc", "bad --esc-at frame: '1e3'"},
      {"snowstar-capture", "--loudness 0x10 --video x.mkv", "bad --loudness: '0x10'"},
      {"snowstar-capture", "--frames 0x10 --crc", "bad frame number: '0x10'"},
      {"snowstar", "--volume 0x10", "--volume takes a percentage"},
      {"snowstar", "--volume=+40", "--volume takes a percentage"},
      {"snowstar", "--volume ' 40'", "--volume takes a percentage"},
      // The parser's own errors, alike in each program.
      {"snowstar-play", "--bogus" + m, "unknown option '--bogus'"},
      {"snowstar-capture", "--bogus --crc", "unknown option '--bogus'"},
      {"snowstar", "--bogus", "unknown option '--bogus'"},
      {"snowstar-play", "--info=yes" + m, "option --info takes no value"},
      {"snowstar-capture", "--crc=yes", "option --crc takes no value"},
      {"snowstar", "--fullscreen=yes", "option --fullscreen takes no value"},
      {"snowstar-play", kModule + " --gain", "option --gain needs a value"},
      {"snowstar-capture", "--crc --out", "option --out needs a value"},
      {"snowstar", "--scale", "option --scale needs a value"},
      {"snowstar-capture", "--crc show.mod", "unexpected argument 'show.mod'"},
      {"snowstar", "show.mod", "unexpected argument 'show.mod'"},
  };
  for (const Program& p : Programs()) {
    for (const Case& c : cases) {
      if (c.program != p.name) continue;
      SCOPED_TRACE(p.name + " " + c.args);
      std::string out;
      EXPECT_EQ(testutil::RunCommand(kQuiet + p.path + " " + c.args, out), p.usage_status);
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
      EXPECT_EQ(out.rfind(p.name + ": " + c.says, 0), 0u) << out;
      EXPECT_EQ(out.substr(out.size() - std::min(out.size(), size_t(13))), "(see --help)\n") << out;
    }
  }
}

// Each program's result is the same with "--name=value" as with "--name value".
TEST(ProgramLines, AValueAfterAnEqualsSignIsTheValueAsTheNextArgument) {
  const fs::path dir = fs::path(SNOWSTAR_BINARY_DIR) / "tests" / "cli" / "spellings";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string out;
  // snowstar-play: a render of half a second, written under both spellings.
  const fs::path spaced = dir / "spaced.wav", joined = dir / "joined.wav";
  ASSERT_EQ(testutil::RunCommand(kQuiet + PLAY_PROGRAM + " --seconds 0.5 --gain -3 --output " +
                                     spaced.string() + " " + kModule,
                                 out),
            0)
      << out;
  ASSERT_EQ(testutil::RunCommand(kQuiet + PLAY_PROGRAM + " --seconds=0.5 --gain=-3 --output=" +
                                     joined.string() + " " + kModule,
                                 out),
            0)
      << out;
  EXPECT_EQ(Bytes(spaced).size(), 44u + 4 * 22050u);
  EXPECT_EQ(Bytes(spaced), Bytes(joined));
  // A different gain gives different bytes: the value was read, not ignored.
  const fs::path louder = dir / "louder.wav";
  ASSERT_EQ(testutil::RunCommand(kQuiet + PLAY_PROGRAM + " --seconds=0.5 --gain=0 --output=" +
                                     louder.string() + " " + kModule,
                                 out),
            0)
      << out;
  EXPECT_NE(Bytes(spaced), Bytes(louder));

  // snowstar-capture: the CRC lines of the first frames.
  std::string a, b;
  ASSERT_EQ(testutil::RunCommand(
                kQuiet + CAPTURE_PROGRAM + " --no-progress --esc-at 30 --crc --frames 1-40", a),
            0)
      << a;
  ASSERT_EQ(testutil::RunCommand(
                kQuiet + CAPTURE_PROGRAM + " --no-progress --esc-at=30 --crc --frames=1-40", b),
            0)
      << b;
  EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 40) << a;
  EXPECT_EQ(a, b);
  std::string c;
  ASSERT_EQ(testutil::RunCommand(
                kQuiet + CAPTURE_PROGRAM + " --no-progress --esc-at=30 --crc --frames=2-41", c),
            0);
  EXPECT_NE(a, c);
}

}  // namespace
