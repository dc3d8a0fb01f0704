// Damaged modules: randomly altered fixtures load, refuse or stop, never break the model.
#include <cstring>

#include "pc/runtime.h"
#include "player/song.h"
#include "tests/songs/mod_fixture.h"
#include "tests/songs/song_machine.h"

namespace songfix {
namespace {

using Damaged = SongTest;

std::string g_damaged_path;
void LoadDamaged() { LoadModule(g_damaged_path); }

Bytes SeedMod() {
  ModSong s;
  s.song_length = 2;
  s.orders[1] = 1;
  s.patterns.assign(2, ModPattern(4));
  s.patterns[0].at(0, 0) = {428, 1, 0xC, 40};
  s.patterns[1].at(5, 3) = {214, 2, 0x3, 4};
  s.samples.push_back({"a", Bytes(300, 7), 0, 64, 10, 100});
  s.samples.push_back({"b", Bytes(64, 9)});
  return BuildMod(s);
}

Bytes SeedS3m() {
  S3mSong s;
  s.orders = {0, 1, 254, 255};
  s.pan_table = true;
  s.pans.fill(0x27);
  s.patterns.resize(2);
  s.patterns[0].entries = {{0, 0, 0x40, 1, 30, 19, 0xB2}, {7, 3, 0x51, 2, -1, 4, 0x0F}};
  s.patterns[1].entries = {{63, 1, 254, 0, -1, -1, 0}};
  S3mSample a;
  a.data = Bytes(200, 0x90);
  a.flags = 1;
  a.loop_begin = 20;
  a.loop_end = 200;
  S3mSample b;
  b.data = Bytes(50, 0x70);
  s.samples = {a, b};
  return BuildS3m(s);
}

// The model's invariants after any load, whatever the file held.
void ExpectSaneModel() {
  if (LoadStatus != LoadResult::kLoaded) {
    EXPECT_EQ(ModuleLoaded, 0);
    return;
  }
  EXPECT_EQ(ModuleLoaded, 1);
  EXPECT_GE(SongInfo.ChannelCount, 1);
  EXPECT_LE(SongInfo.ChannelCount, 32);
  EXPECT_GE(SongInfo.UsedChannels, 1);
  EXPECT_LE(SongInfo.UsedChannels, SongInfo.ChannelCount);
  EXPECT_GE(PatternCount, 1);
  EXPECT_LE(PatternCount, 128);
  EXPECT_LT(SoundMemNext, SoundMemSize);
  for (uint16_t i = 0; i < PatternCount; i++) EXPECT_NE(PatternStore.PatternGet(i), nullptr);
  // Every pattern number the played orders name is loaded, or has no cells at all.
  for (uint16_t k = 0; k < SongInfo.SongLength && k < 256; k++) {
    const uint8_t p = OrderList[k];
    if (p < PatternCount) {
      EXPECT_NE(PatternStore.PatternGet(p), nullptr);
    } else if (p >= 128) {
      EXPECT_EQ(PatternStore.PatternGet(p), nullptr);
    }
  }
}

TEST_F(Damaged, AlteredFilesNeverBreakTheModel) {
  const Bytes seeds[] = {SeedMod(), SeedS3m()};
  uint32_t rng = 12345;
  const auto next = [&rng] {
    rng = rng * 1664525u + 1013904223u;
    return rng >> 8;
  };
  int outcomes[3] = {0, 0, 0};  // loaded, refused, stopped
  for (int round = 0; round < 400; round++) {
    const Bytes& seed = seeds[round % 2];
    Bytes file = seed;
    const int changes = 1 + static_cast<int>(next() % 8);
    for (int k = 0; k < changes; k++) {
      // Mostly the header and tables, where one byte changes the most.
      const size_t limit = next() % 4 == 0 ? file.size() : std::min<size_t>(file.size(), 1100);
      file[next() % limit] = static_cast<uint8_t>(next());
    }
    if (next() % 8 == 0) file.resize(next() % file.size());
    StartMachine();
    g_damaged_path = dir.Write("damaged", file);
    const int code = pc::RunProgram(LoadDamaged);
    SCOPED_TRACE(round);
    if (code == 0) {
      ExpectSaneModel();
      outcomes[LoadStatus == LoadResult::kLoaded ? 0 : 1]++;
    } else {
      EXPECT_EQ(code, 100);  // a read past the end of the file, as designed
      outcomes[2]++;
    }
    pc::PowerOff();
  }
  // The rounds exercise all three outcomes.
  EXPECT_GT(outcomes[0], 0);
  EXPECT_GT(outcomes[1], 0);
  EXPECT_GT(outcomes[2], 0);
}

}  // namespace
}  // namespace songfix
