// Faults tested as processes: the built snowstar and snowstar-play on damaged program
// files and modules, without a display, without an audio device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/faults/damaged.h"
#include "tests/faults/process.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kVgaMessage = "Sorry dewd... You need a VGA-card to run this dump!";
constexpr const char* kTailLost =
    "the program file has lost its data (the music and the star stored at its end); stripping "
    "the program cuts them off, so install or copy it unstripped";

// SDL's libraries leak at exit; the program's own leaks are checked by the in-process runs.
const std::pair<std::string, std::string> kNoLeakCheck{"ASAN_OPTIONS", "detect_leaks=0"};

struct Work {
  fs::path dir;
  Work() {
    char tmpl[] = "/tmp/snowstar-faults-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
  }
  ~Work() { fs::remove_all(dir); }
  std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

size_t Lines(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

struct Files {
  ShowParts parts = ShowParts::Load();
  tail::Layout layout;
  Bytes program = ProgramFile(parts, parts.module, layout);
  // Cut copies of the real program file, named by where the cut falls.
  std::vector<std::pair<std::string, Bytes>> CutPrograms() const {
    const size_t m = layout.module_offset, s = layout.star_offset;
    return {{"the module's header", Cut(program, m + 600)},
            {"the module's pattern data", Cut(program, m + ModPatternStart() + 512)},
            {"the module's sample data", Cut(program, s - 64)},
            {"the star object", Cut(program, s + 10)}};
  }
  // Damaged module files for the module player.
  std::vector<std::pair<std::string, Bytes>> DamagedModules() const {
    const Bytes& mod = parts.module;
    return {{"empty", Bytes{}},
            {"cut inside the header", Cut(mod, 600)},
            {"cut inside the pattern data", Cut(mod, ModPatternStart() + 512)},
            {"cut inside the sample data", Cut(mod, mod.size() - 64)},
            {"more than 32 channels", TooManyChannels(mod)},
            {"an order entry above 127", BadOrder(mod)}};
  }
};

TEST(FaultProcesses, TheIntroOnDamagedProgramFilesAndMachinesWithoutDevices) {
  XServer x;
  if (!x.running()) GTEST_SKIP() << "Xvfb and xdotool are needed for a display";
  Files f;
  Work work;
  const Env with_display = {{"DISPLAY", x.display()},
                            {"SDL_VIDEODRIVER", "x11"},
                            {"SDL_AUDIODRIVER", "dummy"},
                            kNoLeakCheck};
  const Env no_display = {{"DISPLAY", ""},
                          {"WAYLAND_DISPLAY", ""},
                          {"SDL_VIDEODRIVER", "offscreen"},
                          {"SDL_AUDIODRIVER", "dummy"},
                          kNoLeakCheck};
  struct Case {
    std::string name;
    Bytes file;
    Env env;
    bool press_esc;
    int code;
    std::function<void(const ProcessResult&)> check;
  };
  // One line on what was lost, then the designed error; nothing else on stderr.
  const auto runtime_error = [](const ProcessResult& r) {
    EXPECT_EQ(r.err, std::string("snowstar: ") + kTailLost + "\nRuntime error 100\n");
  };
  const auto show_ran = [](const ProcessResult& r) {
    EXPECT_EQ(r.err.find("Runtime error"), std::string::npos) << r.err;
    EXPECT_GE(Lines(r.out), 5u) << "the end screen is left on stdout:\n"
                                << r.out << "stderr:\n"
                                << r.err;
  };
  const auto no_vga = [](const ProcessResult& r) {
    EXPECT_NE(r.out.find(kVgaMessage), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("snowstar: cannot open the display: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Runtime error"), std::string::npos) << r.err;
  };
  std::vector<Case> cases;
  for (const auto& [where, bytes] : f.CutPrograms())
    cases.push_back({"tail cut inside " + where, bytes, with_display, false, 100, runtime_error});
  tail::Layout layout;
  cases.push_back({"module with more than 32 channels",
                   ProgramFile(f.parts, TooManyChannels(f.parts.module), layout), with_display,
                   true, 0, show_ran});
  cases.push_back({"module with an order entry above 127",
                   ProgramFile(f.parts, BadOrder(f.parts.module), layout), with_display, true, 0,
                   show_ran});
  Env no_audio = with_display;
  no_audio[2].second = "no-such-audio-driver";
  const auto silent = [&](const ProcessResult& r) {
    show_ran(r);
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("snowstar: no audio device", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("the show runs silent"), std::string::npos) << r.err;
  };
  cases.push_back({"no audio device", f.program, no_audio, true, 0, silent});
  // Without a display the designed message still appears, and the run is a failure.
  cases.push_back({"no display (offscreen)", f.program, no_display, false, 1, no_vga});
  Env dummy = no_display;
  dummy[2].second = "dummy";
  cases.push_back({"no display (dummy)", f.program, dummy, false, 1, no_vga});
  cases.push_back({"no display comes before a cut tail", f.CutPrograms()[3].second, no_display,
                   false, 1, no_vga});
  // The built program as a packager's strip leaves it.
  const std::string stripped = work / "stripped";
  fs::copy_file(SNOWSTAR_PROGRAM, stripped);
  if (std::system(("strip " + stripped).c_str()) == 0) {
    cases.push_back(
        {"a stripped copy", ReadAllBytes(stripped), with_display, false, 100, runtime_error});
  } else {
    ADD_FAILURE() << "strip failed";
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteBytes(work / "snowstar", c.file, true);
    bool window = true;
    const auto watch = [&](pid_t) {
      if (c.press_esc) window = x.WatchToTheEnd("Snowstar", work / "stdout.txt", 60);
    };
    const ProcessResult r = c.env == with_display || c.env == no_audio
                                ? RunWithDisplay({path}, c.env, work.dir.string(), 120, watch)
                                : RunProcess({path}, c.env, work.dir.string(), 120, watch);
    EXPECT_TRUE(window) << "no window appeared";
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    c.check(r);
  }
}

TEST(FaultProcesses, ThePlayerRefusesEveryDamagedFileInOneLine) {
  Files f;
  Work work;
  std::vector<std::pair<std::string, Bytes>> files = f.DamagedModules();
  for (auto& [where, bytes] : f.CutPrograms())
    files.push_back({"program file cut inside " + where, bytes});
  files.push_back({"the whole program file", f.program});
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string path = WriteBytes(work / "damaged.mod", bytes);
    const ProcessResult r = RunProcess({PLAY_PROGRAM, path, "-o", work / "out.wav"},
                                       {{"SDL_AUDIODRIVER", "dummy"}}, work.dir.string(), 120);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("snowstar-play: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("Runtime error"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace faults

namespace faults {
namespace {

// Under `ulimit -v` too small for the show (the window's and the renderer's buffers, the
// PC's memories), the intro says so in one line and exits 1 before it opens the window,
// where a failed allocation inside the display library would have crashed it.
TEST(FaultProcesses, TheIntroUnderLittleMemorySaysOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than these limits";
#endif
  XServer x;
  if (!x.running()) GTEST_SKIP() << "Xvfb and xdotool are needed for a display";
  Work work;
  const Env env = {
      {"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}};
  for (int megabytes : {28, 32, 36, 41}) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    const ProcessResult r =
        RunWithDisplay({"/bin/sh", "-c",
                        "ulimit -c 0; ulimit -v " + std::to_string(megabytes * 1024) + "; exec " +
                            SNOWSTAR_PROGRAM},
                       env, work.dir.string(), 60, [](pid_t) {});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err.rfind("snowstar: out of memory", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
}  // namespace faults
