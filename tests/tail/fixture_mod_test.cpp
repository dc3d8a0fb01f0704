// The fixture module the tests and fuzz seeds use: a well-formed 4-channel module whose
// header, pattern and sample agree with each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ReadFixture() {
  std::ifstream in(FIXTURE_MOD, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Be16(const std::vector<uint8_t>& d, size_t at) { return d[at] << 8 | d[at + 1]; }

}  // namespace

TEST(FixtureModule, HeaderPatternsAndSamplesAddUp) {
  const std::vector<uint8_t> mod = ReadFixture();
  ASSERT_GE(mod.size(), 1084u);
  EXPECT_EQ(std::string(mod.begin() + 1080, mod.begin() + 1084), "M.K.");
  const int song_length = mod[950];
  ASSERT_GE(song_length, 1);
  ASSERT_LE(song_length, 128);
  int patterns = 0;
  for (int i = 0; i < 128; ++i) patterns = std::max(patterns, mod[952 + i] + 1);
  size_t sample_bytes = 0;
  int samples_used = 0;
  for (int s = 0; s < 31; ++s) {
    const size_t h = 20 + 30 * static_cast<size_t>(s);
    const int length = Be16(mod, h + 22), loop_start = Be16(mod, h + 26),
              loop_length = Be16(mod, h + 28);
    EXPECT_LE(mod[h + 25], 64) << "volume of sample " << s + 1;
    EXPECT_LE(mod[h + 24], 15) << "finetune of sample " << s + 1;
    if (length > 0) {
      ++samples_used;
      EXPECT_LE(loop_start + loop_length, length) << "loop of sample " << s + 1;
    }
    sample_bytes += 2 * static_cast<size_t>(length);
  }
  EXPECT_EQ(samples_used, 1);
  EXPECT_EQ(patterns, 1);
  EXPECT_EQ(mod.size(), 1084u + 1024u * static_cast<size_t>(patterns) + sample_bytes);

  // Every note is a period of the three-octave table; every instrument is the one sample.
  const std::set<int> periods = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  int notes = 0;
  for (size_t slot = 1084; slot < 1084 + 1024; slot += 4) {
    const int period = (mod[slot] & 0x0F) << 8 | mod[slot + 1];
    const int sample = (mod[slot] & 0xF0) | mod[slot + 2] >> 4;
    if (period != 0) {
      ++notes;
      EXPECT_TRUE(periods.count(period)) << "period " << period;
      EXPECT_EQ(sample, 1);
    }
  }
  EXPECT_GT(notes, 32);
}
