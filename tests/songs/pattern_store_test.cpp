// The default pattern store: blocks per pattern, announcements, release of blocks.
#include "pc/runtime.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "tests/songs/mod_fixture.h"
#include "tests/songs/song_machine.h"

namespace songfix {
namespace {

using Store = SongTest;

TEST_F(Store, BlocksHoldWhatIsPut) {
  PatternStore.PatternsInit(3, 1280);
  for (uint16_t i = 0; i < 128; i++) EXPECT_EQ(PatternStore.PatternGet(i), nullptr);
  Bytes a(1280), b(1280);
  for (size_t k = 0; k < 1280; k++) {
    a[k] = static_cast<uint8_t>(k);
    b[k] = static_cast<uint8_t>(k * 3);
  }
  PatternStore.PatternAlloc(0);
  PatternStore.PatternPut(0, a.data());
  PatternStore.PatternAlloc(2);
  PatternStore.PatternPut(2, b.data());
  a[0] = 99;  // the store keeps its own copy
  ASSERT_NE(PatternStore.PatternGet(0), nullptr);
  EXPECT_EQ(PatternStore.PatternGet(0)[0], 0);
  EXPECT_EQ(PatternStore.PatternGet(0)[1279], static_cast<uint8_t>(1279));
  EXPECT_EQ(PatternStore.PatternGet(2)[100], static_cast<uint8_t>(300));
  EXPECT_EQ(PatternStore.PatternGet(1), nullptr);
  EXPECT_EQ(PatternStore.PatternGet(128), nullptr);  // no slot: null, not a neighbour
  EXPECT_EQ(PatternStore.PatternGet(65535), nullptr);
}

TEST_F(Store, FreeAndDoneReleaseBlocks) {
  const uint32_t free_at_start = MemAvail();
  PatternStore.PatternsInit(4, 10240);
  PatternStore.PatternFree(3);  // never allocated: nothing happens
  for (uint16_t i = 0; i < 4; i++) PatternStore.PatternAlloc(i);
  EXPECT_EQ(MemAvail(), free_at_start - 4 * 10240);
  PatternStore.PatternFree(1);
  EXPECT_EQ(PatternStore.PatternGet(1), nullptr);
  PatternStore.PatternFree(1);
  EXPECT_EQ(MemAvail(), free_at_start - 3 * 10240);
  PatternStore.PatternsDone();
  EXPECT_EQ(MemAvail(), free_at_start);
  for (uint16_t i = 0; i < 4; i++) EXPECT_EQ(PatternStore.PatternGet(i), nullptr);
  PatternStore.PatternsDone();  // twice is harmless
  EXPECT_EQ(MemAvail(), free_at_start);
}

TEST_F(Store, InitReleasesAnEarlierSong) {
  const uint32_t free_at_start = MemAvail();
  PatternStore.PatternsInit(2, 2560);
  PatternStore.PatternAlloc(0);
  PatternStore.PatternAlloc(1);
  PatternStore.PatternsInit(1, 1280);
  EXPECT_EQ(MemAvail(), free_at_start);
  EXPECT_EQ(PatternStore.PatternGet(0), nullptr);
}

TEST_F(Store, EnterRecordsAMissedAnnouncement) {
  EXPECT_EQ(MissRecord.Order, -1);
  EXPECT_EQ(MissRecord.Announced, -1);
  EXPECT_EQ(MissRecord.Entered, -1);
  EXPECT_EQ(AnnouncedPattern, 0);
  PatternStore.PatternNext(5);
  EXPECT_EQ(AnnouncedPattern, 5);
  PatternStore.PatternEnter(5);
  EXPECT_EQ(MissRecord.Entered, -1);
  CurrentOrder = 7;
  PatternStore.PatternEnter(9);
  EXPECT_EQ(MissRecord.Order, 7);
  EXPECT_EQ(MissRecord.Announced, 5);
  EXPECT_EQ(MissRecord.Entered, 9);
  PatternStore.PatternLeave(9);
  PatternStore.PatternsInit(1, 1280);  // clears the announced and entered words only
  EXPECT_EQ(MissRecord.Order, 7);
  EXPECT_EQ(MissRecord.Announced, -1);
  EXPECT_EQ(MissRecord.Entered, -1);
  CurrentOrder = 0;
}

TEST_F(Store, ASecondLoadLosesNothing) {
  ModSong s;
  s.song_length = 3;
  s.orders[0] = 0;
  s.orders[1] = 1;
  s.orders[2] = 2;
  s.patterns.assign(3, ModPattern(4));
  s.samples.push_back({"x", Bytes(100, 5)});
  const std::string path = dir.Write("a.mod", BuildMod(s));
  const uint32_t free_at_start = MemAvail();
  LoadMod(path);
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  const uint32_t free_loaded = MemAvail();
  EXPECT_EQ(free_loaded, free_at_start - 3 * 1280);
  LoadMod(path);  // loaded again without unloading: the first song's blocks are released
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(MemAvail(), free_loaded);
  // Unloading releases every block, and the store hands out no stale pointer.
  PatternStore.PatternsDone();
  EXPECT_EQ(MemAvail(), free_at_start);
  EXPECT_EQ(PatternStore.PatternGet(0), nullptr);
  LoadMod(path);
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(MemAvail(), free_loaded);
}

TEST_F(Store, AFailedAllocationEndsTheLoad) {
  // A store that reports failure for pattern 1.
  static bool done_called;
  done_called = false;
  PatternStore.PatternAlloc = [](uint16_t p) {
    if (p == 1) LoadStatus = LoadResult::kStoreFull;
  };
  PatternStore.PatternPut = [](uint16_t, const uint8_t*) {};
  PatternStore.PatternsDone = [] { done_called = true; };
  ModSong s;
  s.song_length = 2;
  s.orders[1] = 1;
  s.patterns.assign(2, ModPattern(4));
  const uint32_t free_at_start = MemAvail();
  LoadMod(dir.Write("f.mod", BuildMod(s)));
  EXPECT_EQ(LoadStatus, LoadResult::kStoreFull);
  EXPECT_EQ(ModuleLoaded, 0);
  EXPECT_TRUE(done_called);
  EXPECT_EQ(MemAvail(), free_at_start);
}

}  // namespace
}  // namespace songfix
