// The modules the build makes, loaded as plain files, through a program tail, and from
// the built snowstar program itself; what lands on the card is derived from the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "player/program_tail.h"
#include "tests/common/read_file.h"
#include "tests/songs/song_machine.h"

namespace songfix {
namespace {

using testutil::ReadAllBytes;

uint32_t Word(const Bytes& b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }

// What a 31-instrument 4-channel module must become, worked out from its bytes.
struct Expected {
  uint16_t song_length = 0, patterns = 0;
  uint32_t sound_mem_next = 16 + 2;  // instrument 0 takes two zero bytes
  uint32_t sample_bytes_from = 0;    // file offset of instrument 1's data
};

Expected FromFile(const Bytes& m) {
  Expected e;
  e.song_length = m[950];
  int highest = 0;
  for (int i = 0; i < 128; i++) highest = std::max(highest, int(m[952 + i]));
  e.patterns = uint16_t(highest + 1);
  e.sample_bytes_from = 1084 + uint32_t(e.patterns) * 1024;
  for (int i = 1; i <= 31; i++) {
    const size_t h = 20 + 30 * (i - 1);
    const uint32_t length = 2 * Word(m, h + 22);
    const uint32_t loop_start = 2 * Word(m, h + 26), loop_length = 2 * Word(m, h + 28);
    uint32_t loop_end = loop_length < 3 ? 0 : std::min(loop_start + loop_length, length);
    if (length == 0) {
      e.sound_mem_next += 2;
    } else {
      e.sound_mem_next += length + (loop_end > 2 ? 2 : 1);
    }
  }
  return e;
}

void ExpectLoadedAsFile(const Bytes& m) {
  const Expected e = FromFile(m);
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  ASSERT_EQ(ModuleLoaded, 1);
  EXPECT_EQ(SongInfo.ChannelCount, 4);
  EXPECT_EQ(SongInfo.SongLength, e.song_length);
  EXPECT_EQ(PatternCount, e.patterns);
  EXPECT_EQ(SoundMemNext, e.sound_mem_next);
  // Every sample's bytes are on the card at its address, unchanged (MOD data is signed),
  // but for the two guard bytes a loop writes at its end.
  uint32_t from = e.sample_bytes_from;
  for (int i = 1; i <= 31; i++) {
    const Instrument& in = Instruments[i];
    const uint32_t length = in.Length;
    for (uint32_t k = 0; k < length; k++) {
      if (in.LoopEnd > 2 && (k == in.LoopEnd || k == in.LoopEnd + 1)) continue;
      ASSERT_EQ(CardMemory()[SampleAddress[i] + k], m[from + k])
          << "instrument " << i << " byte " << k;
    }
    from += length;
  }
  EXPECT_EQ(from, m.size());
}

class BuiltModules : public SongTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BuiltModules, LoadAsPlainFiles) {
  const std::string path = std::string(SNOWSTAR_BINARY_DIR) + "/assets/" + GetParam();
  const Bytes m = ReadAllBytes(path);
  ASSERT_GT(m.size(), 1084u) << path;
  LoadModule(path);
  ExpectLoadedAsFile(m);
}

TEST_P(BuiltModules, LoadThroughAProgramTail) {
  const Bytes m = ReadAllBytes(std::string(SNOWSTAR_BINARY_DIR) + "/assets/" + GetParam());
  const Bytes star = ReadAllBytes(std::string(SNOWSTAR_BINARY_DIR) + "/assets/star.bin");
  ASSERT_GT(m.size(), 1084u);
  Bytes program = ProgramWithTail(m, 27198);
  program.insert(program.end(), star.begin(), star.end());
  ModuleOffset = 27198;
  LoadModule(dir.Write("program", program));
  ExpectLoadedAsFile(m);
}

INSTANTIATE_TEST_SUITE_P(Build, BuiltModules, ::testing::Values("snowstar.mod", "fixture.mod"));

// The built intro carries the show's module at the offsets patched into its record.
TEST_F(SongTest, TheBuiltProgramCarriesTheShowModuleAtItsPatchedOffset) {
  const std::string program = std::string(SNOWSTAR_BINARY_DIR) + "/host/sdl/snowstar";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "the desktop program is not built";
  const Bytes file = ReadAllBytes(program);
  const Bytes m = ReadAllBytes(std::string(SNOWSTAR_BINARY_DIR) + "/assets/snowstar.mod");
  const char marker[] = "SNOWSTAR-TAIL-V1";
  const auto at = std::search(file.begin(), file.end(), marker, marker + 16);
  ASSERT_NE(at, file.end());
  ProgramTailRecord record;
  std::memcpy(&record, &*at, sizeof record);
  ASSERT_EQ(record.star_offset, record.module_offset + m.size());
  ASSERT_TRUE(std::equal(m.begin(), m.end(), file.begin() + record.module_offset));
  ModuleOffset = record.module_offset;
  LoadModule(program);
  ExpectLoadedAsFile(m);
}

}  // namespace
}  // namespace songfix
