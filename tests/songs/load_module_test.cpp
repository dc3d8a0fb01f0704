// LoadModule: the choice of loader by signature and the fatal I/O paths.
#include <cstring>

#include "pc/runtime.h"
#include "player/passes.h"
#include "player/rules.h"
#include "player/sequencer.h"
#include "player/song.h"
#ifndef _WIN32
#include "tests/common/open_count.h"  // the kernel's file events: Linux only
#endif
#include "tests/songs/mod_fixture.h"
#include "tests/songs/song_machine.h"
#include "tests/songs/xm_fixture.h"

namespace songfix {
namespace {

using Module = SongTest;

std::string g_path;
void LoadEntry() { LoadModule(g_path); }

ModSong SmallMod() {
  ModSong s;
  s.patterns.emplace_back(4);
  s.samples.push_back({"x", Bytes(64, 1)});
  return s;
}

S3mSong SmallS3m() {
  S3mSong s;
  s.patterns.resize(1);
  S3mSample a;
  a.data = Bytes(64, 0x80);
  s.samples = {a};
  return s;
}

// The module file is opened once per load: the format's look and the loader share the
// one open file and the one header read.
#ifndef _WIN32
TEST_F(Module, EachFormatIsLoadedFromOneOpenOfTheFile) {
  xmfix::XmSongSpec xm;
  xm.AddPattern(8);
  const struct {
    const char* name;
    Bytes file;
    uint16_t format;
  } cases[] = {
      {"one.mod", BuildMod(SmallMod()), kFormatMod},
      {"one.s3m", BuildS3m(SmallS3m()), kFormatS3m},
      {"one.xm", xmfix::WriteXm(xm), kFormatXm},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write(c.name, c.file);
    testutil::OpenCount opens(path);
    ASSERT_TRUE(opens.Watching());
    LoadModule(path);
    EXPECT_EQ(LoadStatus, LoadResult::kLoaded) << c.name;
    EXPECT_EQ(SongInfo.SongFormat, c.format) << c.name;
    EXPECT_EQ(opens.Opens(), 1) << c.name;
  }
}
#endif

// The load chooses the song's rules and passes from its format and the profile asked for;
// an XM song plays by FastTracker 2's rules and its own passes under any profile.
TEST_F(Module, TheLoadChoosesTheSongsRulesAndPasses) {
  xmfix::XmSongSpec xm;
  xm.AddPattern(8);
  const std::string mod = dir.Write("r.mod", BuildMod(SmallMod()));
  const std::string s3m = dir.Write("r.s3m", BuildS3m(SmallS3m()));
  const std::string x = dir.Write("r.xm", xmfix::WriteXm(xm));
  const struct {
    std::string path;
    PlayProfile profile;
    const RuleSet& rules;
    const FormatPasses& passes;
  } cases[] = {
      {mod, PlayProfile::kIntro, IntroRules, CommonPasses},
      {mod, PlayProfile::kTracker, ProTrackerRules, CommonPasses},
      {s3m, PlayProfile::kTracker, ScreamTrackerRules, CommonPasses},
      {x, PlayProfile::kIntro, Ft2Rules, XmPasses},
      {x, PlayProfile::kTracker, Ft2Rules, XmPasses},
  };
  for (const auto& c : cases) {
    LoadModule(c.path, c.profile);
    ASSERT_EQ(LoadStatus, LoadResult::kLoaded) << c.path;
    EXPECT_EQ(SongRules, c.rules) << c.path;
    EXPECT_EQ(SongPasses.ProcessRow, c.passes.ProcessRow) << c.path;
    EXPECT_EQ(SongPasses.TickEffects, c.passes.TickEffects) << c.path;
    UnloadModule();
  }
  // The intro's rules on an S3M: the format's own period rule with them.
  LoadModule(s3m, PlayProfile::kIntro);
  EXPECT_STREQ(SongRules.Name, "intro");
  EXPECT_TRUE(SongRules.Notes.C4SpeedAfterOctave);
}

TEST_F(Module, ScrmChoosesTheS3mLoader) {
  LoadModule(dir.Write("a.s3m", BuildS3m(SmallS3m())));
  EXPECT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(SongInfo.SongFormat, kFormatS3m);

  // A MOD that happens to read "SCRM" at 44 goes to the S3M loader, which refuses it.
  Bytes mod = BuildMod(SmallMod());
  std::memcpy(mod.data() + 44, "SCRM", 4);
  LoadModule(dir.Write("scrm.mod", mod));
  EXPECT_EQ(LoadStatus, LoadResult::kRefused);
  EXPECT_EQ(ModuleLoaded, 0);

  std::memcpy(mod.data() + 44, "SCRN", 4);
  LoadModule(dir.Write("scrn.mod", mod));
  EXPECT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(SongInfo.SongFormat, kFormatMod);
}

TEST_F(Module, S3mInsideProgramTail) {
  S3mSong s = SmallS3m();
  s.patterns[0].entries = {{2, 1, 0x35, 1, -1, -1, 0}};
  ModuleOffset = 27198;
  LoadModule(dir.Write("program", ProgramWithTail(BuildS3m(s), 27198)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(ModuleLoaded, 1);
  EXPECT_EQ(CellAt(0, 2, 1).Note, 0x35);
  EXPECT_EQ(CardMemory()[SampleAddress[1]], 0);
}

int RunLoad(const std::string& path) {
  g_path = path;
  return pc::RunProgram(LoadEntry);
}

TEST_F(Module, FatalIoFailuresStopTheProgram) {
  Bytes mod = BuildMod(SmallMod());
  Bytes s3m = BuildS3m(SmallS3m());
  EXPECT_EQ(RunLoad(dir.path + "/missing"), 2);
  EXPECT_EQ(RunLoad(dir.Write("short", Bytes(47, 0))), 100);  // nothing at 44..47
  // Pattern data cut short.
  EXPECT_EQ(RunLoad(dir.Write("cut_pattern.mod", Bytes(mod.begin(), mod.begin() + 1084 + 1000))),
            100);
  // Sample data cut short.
  EXPECT_EQ(RunLoad(dir.Write("cut_sample.mod", Bytes(mod.begin(), mod.end() - 1))), 100);
  // An instrument header beyond the file's end.
  Bytes far = s3m;
  Put16LE(far, 98, 0xF000);
  EXPECT_EQ(RunLoad(dir.Write("far.s3m", far)), 100);
  // Sample data beyond the file's end.
  Bytes gone = s3m;
  const size_t header = static_cast<size_t>(Get16LE(gone, 98)) * 16;
  gone[header + 13] = 0x01;
  EXPECT_EQ(RunLoad(dir.Write("gone.s3m", gone)), 100);
  // The module lies past the end of the program file.
  ModuleOffset = 100000;
  EXPECT_EQ(RunLoad(dir.Write("program", mod)), 100);
  ModuleOffset = 0;
  // A whole module loads inside the program without stopping it.
  EXPECT_EQ(RunLoad(dir.Write("whole.mod", mod)), 0);
  EXPECT_EQ(ModuleLoaded, 1);
}

TEST_F(Module, StatusFailuresLeaveTheProgramRunning) {
  // A module shorter than the loader's header read: status 2, no stop.
  Bytes tiny(600, 0);
  EXPECT_EQ(RunLoad(dir.Write("tiny", tiny)), 0);
  EXPECT_EQ(LoadStatus, LoadResult::kRefused);
  Bytes s3m = BuildS3m(SmallS3m());
  s3m.resize(90);  // not even the header's fixed fields
  EXPECT_EQ(RunLoad(dir.Write("tiny.s3m", s3m)), 0);
  EXPECT_EQ(LoadStatus, LoadResult::kRefused);
  EXPECT_EQ(ModuleLoaded, 0);
}

}  // namespace
}  // namespace songfix

namespace songfix {
namespace {

TEST_F(Module, LoadUnloadLoadWithThePlayer) {
  PlayerInit();
  ModSong s = SmallMod();
  s.song_length = 2;
  s.orders[1] = 1;
  s.patterns.emplace_back(4);
  const std::string path = dir.Write("p.mod", BuildMod(s));
  const uint32_t free_at_start = MemAvail();
  LoadModule(path);
  ASSERT_EQ(ModuleLoaded, 1);
  const uint32_t card_end = SoundMemNext;
  UnloadModule();
  EXPECT_EQ(ModuleLoaded, 0);
  EXPECT_EQ(MemAvail(), free_at_start);  // every pattern block released
  EXPECT_EQ(PatternStore.PatternGet(0), nullptr);
  EXPECT_EQ(SoundMemNext, 16u);
  LoadModule(path);
  ASSERT_EQ(ModuleLoaded, 1);
  EXPECT_EQ(SoundMemNext, card_end);
  EXPECT_EQ(CardMemory()[SampleAddress[1]], 1);
}

}  // namespace
}  // namespace songfix
