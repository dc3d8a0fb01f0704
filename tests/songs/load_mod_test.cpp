// MOD loader: signatures, header, instruments, pattern conversion, failures.
#include <cstring>

#include "pc/gf1.h"
#include "pc/runtime.h"
#include "player/gus.h"
#include "player/song.h"
#include "tests/songs/mod_fixture.h"
#include "tests/songs/song_machine.h"

namespace songfix {
namespace {

using ModLoad = SongTest;

// A song of one pattern with a marker note on row 63 of the last channel.
ModSong OnePatternSong(const std::string& signature, int channels) {
  ModSong s;
  s.signature = signature;
  s.patterns.emplace_back(channels);
  s.patterns[0].at(63, channels - 1) = {428, 1, 0xC, 0x20};
  s.samples.push_back({"s", Bytes(8, 1)});
  return s;
}

struct SignatureCase {
  const char* signature;
  int file_channels;  // slots per row written to the file
  uint16_t status;
  uint16_t channels;  // ChannelCount when loaded
};

TEST_F(ModLoad, SignatureGivesChannelCount) {
  const SignatureCase cases[] = {
      {"M.K.", 4, 0, 4},
      {"M!K!", 4, 0, 4},
      {"6CHN", 6, 0, 6},
      {"16CH", 16, 0, 16},
      {"32CH", 32, 0, 32},
      {"1CHN", 1, 0, 1},
      {"xCHN", 32, 0, 32},
      {"ABCH", 32, 0, 32},
      {"64CH", 4, 1, 0},
      {"99CH", 4, 1, 0},
      // A count of 0, or one that only a sign or a blank would make a number: refused.
      {"0CHN", 4, 2, 0},
      {"00CH", 4, 2, 0},
      {"+4CH", 4, 2, 0},
      {"-1CH", 4, 2, 0},
      {" 8CH", 4, 2, 0},
      {"8 CH", 4, 2, 0},
      {" CHN", 4, 2, 0},
      {"+CHN", 4, 2, 0},
  };
  for (const SignatureCase& c : cases) {
    SCOPED_TRACE(c.signature);
    StartMachine();
    LoadMod(dir.Write("sig.mod", BuildMod(OnePatternSong(c.signature, c.file_channels))));
    EXPECT_EQ(uint16_t(LoadStatus), c.status);
    EXPECT_EQ(ModuleLoaded, c.status == 0 ? 1 : 0);
    EXPECT_EQ(std::memcmp(SongInfo.ModSignature, c.signature, 4), 0);
    if (c.status != 0) continue;
    EXPECT_EQ(SongInfo.ChannelCount, c.channels);
    EXPECT_EQ(SongInfo.UsedChannels, c.channels);
    EXPECT_EQ(SongInfo.InstrumentCount, 31);
    // The marker sits at the last cell, so the stride matches the file's.
    const Cell& m = CellAt(0, 63, c.channels - 1);
    EXPECT_EQ(m.Note, 0x40);
    EXPECT_EQ(m.Effect, kSetVolume);
    const uint16_t voices = c.channels < 14 ? 14 : c.channels;
    EXPECT_EQ(pc::Gf1ActiveVoices(), voices);
    EXPECT_EQ(PlaybackRate, GusRateTable[c.channels]);
    pc::PowerOff();
  }
}

TEST_F(ModLoad, HeaderSettings) {
  ModSong s = OnePatternSong("M.K.", 4);
  s.title = std::string("Song\0Name", 9);
  s.song_length = 1;
  LoadMod(dir.Write("h.mod", BuildMod(s)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(SongInfo.SongName[0], 20);
  EXPECT_EQ(std::memcmp(SongInfo.SongName + 1, "Song\0Name\0\0", 11), 0);
  EXPECT_EQ(SongInfo.SongLength, 1);
  EXPECT_EQ(SongInfo.InitialSpeed, 6);
  EXPECT_EQ(SongInfo.InitialTempo, 125);
  EXPECT_EQ(SongInfo.SongFormat, kFormatMod);
  for (int c = 0; c < 32; c++) {  // the Amiga's left, right, right, left, repeated
    const bool left = c % 4 == 0 || c % 4 == 3;
    EXPECT_EQ(SongInfo.Pans[c], left ? 3 : 12) << c;
  }
  EXPECT_EQ(PlaybackRate, 7056);
}

TEST_F(ModLoad, FifteenInstrumentFilePatternsAt600) {
  ModSong s;
  s.fifteen = true;
  s.song_length = 2;
  s.orders[0] = 1;
  s.orders[1] = 0;
  s.patterns.emplace_back(4);
  s.patterns.emplace_back(4);
  s.patterns[0].at(0, 0) = {856, 2, 0, 0};
  s.patterns[1].at(63, 3) = {214, 15, 0xF, 3};
  s.samples.resize(15);
  s.samples[1].data = {10, 20, 30, 40};
  s.samples[14].data = {5, 6};
  Bytes file = BuildMod(s);
  ASSERT_NE(std::memcmp(file.data() + 1080, "M.K.", 4), 0);
  LoadMod(dir.Write("old.mod", file));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(SongInfo.InstrumentCount, 15);
  EXPECT_EQ(SongInfo.ChannelCount, 4);
  EXPECT_EQ(SongInfo.SongLength, 2);
  EXPECT_EQ(PatternCount, 2);
  EXPECT_EQ(OrderList[0], 1);
  EXPECT_EQ(CellAt(0, 0, 0).Note, 0x30);
  EXPECT_EQ(CellAt(0, 0, 0).Instrument, 2);
  EXPECT_EQ(CellAt(1, 63, 3).Note, 0x50);
  EXPECT_EQ(CellAt(1, 63, 3).Instrument, 15);
  EXPECT_EQ(CellAt(1, 63, 3).Effect, kSpeedTempo);
  // Sample data follows the two patterns: instrument 2, then instrument 15.
  EXPECT_EQ(Instruments[2].Length, 4u);
  EXPECT_EQ(CardMemory()[SampleAddress[2] + 2], 30);
  EXPECT_EQ(CardMemory()[SampleAddress[15] + 1], 6);
  EXPECT_EQ(Instruments[16].Length, 0u);
}

TEST_F(ModLoad, PeriodsBecomeNotes) {
  const struct {
    uint16_t period;
    uint8_t note;
  } cases[] = {{856, 0x30}, {850, 0x30}, {832, 0x31}, {1800, 0x20}, {50, 0x6B},  {1712, 0x20},
               {428, 0x40}, {56, 0x6B},  {60, 0x6A},  {59, 0x6B},   {907, 0x2B}, {0, kNoNote}};
  ModSong s = OnePatternSong("M.K.", 4);
  for (size_t k = 0; k < std::size(cases); k++)
    s.patterns[0].at(static_cast<int>(k), 1) = {cases[k].period, 1, 0, 0};
  LoadMod(dir.Write("p.mod", BuildMod(s)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  for (size_t k = 0; k < std::size(cases); k++) {
    SCOPED_TRACE(cases[k].period);
    EXPECT_EQ(CellAt(0, static_cast<int>(k), 1).Note, cases[k].note);
    EXPECT_EQ(ModPeriodToNote(cases[k].period), cases[k].note);
  }
}

TEST_F(ModLoad, SlotsBecomeCells) {
  ModSong s = OnePatternSong("M.K.", 4);
  s.patterns[0].at(5, 2) = {0, 0, 0, 0x37};  // arpeggio with a parameter stays
  s.patterns[0].at(6, 0) = {0, 0x1F, 0, 0};  // instrument from both nibbles
  s.patterns[0].at(7, 3) = {0, 0, 0xA, 0};   // effect without parameter stays
  LoadMod(dir.Write("c.mod", BuildMod(s)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_TRUE(IsEmptyCell(CellAt(0, 0, 0)));
  EXPECT_EQ(CellAt(0, 5, 2).Effect, kArpeggio);
  EXPECT_EQ(CellAt(0, 5, 2).Parameter, 0x37);
  EXPECT_EQ(CellAt(0, 5, 2).Volume, kNoVolume);
  EXPECT_EQ(CellAt(0, 6, 0).Instrument, 31);
  EXPECT_EQ(CellAt(0, 6, 0).Effect, kNoEffect);
  EXPECT_EQ(CellAt(0, 7, 3).Effect, kVolumeSlide);
  EXPECT_EQ(CellAt(0, 7, 3).Parameter, 0);
}

TEST_F(ModLoad, InstrumentRecords) {
  ModSong s = OnePatternSong("M.K.", 4);
  s.samples.clear();
  ModSample looped{"looped", Bytes(600, 2), 0x1F, 80, 100, 300};
  ModSample short_loop{"short", Bytes(100, 3), 8, 64, 10, 1};
  ModSample tiny_loop{"tiny", Bytes(100, 4), 7, 0, 0, 2};
  s.samples = {looped, short_loop, tiny_loop};
  LoadMod(dir.Write("i.mod", BuildMod(s)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  const Instrument& a = Instruments[1];
  EXPECT_EQ(a.Length, 600u);
  EXPECT_EQ(a.LoopStart, 200u);
  EXPECT_EQ(a.LoopEnd, 600u);  // 800 is cut to the sample's length
  EXPECT_EQ(a.LoopOn, 1);
  EXPECT_EQ(a.Volume, 80);  // kept above 64; the sequencer limits it
  EXPECT_EQ(a.Finetune, 0x1F);
  EXPECT_EQ(a.C4Speed, 8280u);
  EXPECT_EQ(a.InstrumentName[0], 22);
  EXPECT_EQ(std::memcmp(a.InstrumentName + 1, "looped", 6), 0);
  EXPECT_EQ(a.InstrumentName[23], 0);
  const Instrument& b = Instruments[2];  // a loop-length word of 1: no loop
  EXPECT_EQ(b.LoopStart, 0u);
  EXPECT_EQ(b.LoopEnd, 0u);
  EXPECT_EQ(b.LoopOn, 0);
  EXPECT_EQ(b.C4Speed, 7895u);
  const Instrument& c = Instruments[3];  // a loop-length word of 2 loops 4 bytes
  EXPECT_EQ(c.LoopEnd, 4u);
  EXPECT_EQ(c.LoopOn, 1);
  EXPECT_EQ(c.C4Speed, 8757u);
  for (int i : {0, 4, 31, 99}) {
    EXPECT_EQ(Instruments[i].C4Speed, 8363u) << i;
    EXPECT_EQ(Instruments[i].Length, 0u) << i;
  }
}

TEST_F(ModLoad, OrderEntriesAfterSongLengthCount) {
  ModSong s = OnePatternSong("M.K.", 4);
  s.song_length = 2;
  s.orders[0] = 0;
  s.orders[1] = 3;
  s.orders[100] = 10;
  s.patterns.resize(11, ModPattern(4));
  s.patterns[10].at(0, 0) = {1712, 1, 0, 0};
  LoadMod(dir.Write("o.mod", BuildMod(s)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(PatternCount, 11);
  EXPECT_EQ(SongInfo.SongLength, 2);
  EXPECT_EQ(OrderList[100], 10);
  EXPECT_EQ(CellAt(10, 0, 0).Note, 0x20);
  EXPECT_EQ(PatternStore.PatternGet(11), nullptr);
}

TEST_F(ModLoad, OrderEntryAbove127Fails) {
  ModSong s = OnePatternSong("M.K.", 4);
  s.orders[127] = 128;
  const uint32_t free_before = MemAvail();
  LoadMod(dir.Write("bad.mod", BuildMod(s)));
  EXPECT_EQ(LoadStatus, LoadResult::kRefused);
  EXPECT_EQ(ModuleLoaded, 0);
  EXPECT_EQ(MemAvail(), free_before);  // both buffers released
}

TEST_F(ModLoad, ShortOrMissingFileIsStatus2) {
  Bytes file = BuildMod(OnePatternSong("M.K.", 4));
  file.resize(1083);
  const uint32_t free_before = MemAvail();
  LoadMod(dir.Write("short.mod", file));
  EXPECT_EQ(LoadStatus, LoadResult::kRefused);
  EXPECT_EQ(ModuleLoaded, 0);
  LoadMod(dir.path + "/missing.mod");
  EXPECT_EQ(LoadStatus, LoadResult::kRefused);
  EXPECT_EQ(MemAvail(), free_before);
  EXPECT_EQ(IoResult(), 0);
}

TEST_F(ModLoad, ModuleInsideProgramTail) {
  ModSong s = OnePatternSong("M.K.", 4);
  s.samples[0].data = {1, 2, 3, 4, 5, 6};
  ModuleOffset = 27198;
  LoadModule(dir.Write("program", ProgramWithTail(BuildMod(s), 27198)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(ModuleLoaded, 1);
  EXPECT_EQ(CellAt(0, 63, 3).Note, 0x40);
  EXPECT_EQ(CardMemory()[SampleAddress[1] + 5], 6);
}

}  // namespace
}  // namespace songfix
