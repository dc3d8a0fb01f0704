// What the fuzzers found, each kept as the input (built here) and the outcome it must have.
#include <gtest/gtest.h>

#include "fuzz/harness.h"
#include "tests/songs/mod_fixture.h"

namespace {

// fuzz_s3m_load: an S3M instrument whose length reads as negative when taken as a signed
// 32-bit number (0x80000000 and above). Once reported as "a sample past the card's
// memory" by the loader target's model check. Expected: the loader takes it as an empty
// sample (two zero bytes on the card, as an instrument of length 0), the song loads and
// plays, and the model's checks hold.
TEST(Findings, S3mSampleLengthNegativeAsSignedIsAnEmptySample) {
  songfix::S3mSong s;
  s.patterns.resize(1);
  s.patterns[0].entries = {{0, 0, 0x40, 1, -1, -1, 0}};
  songfix::S3mSample a;
  a.data = songfix::Bytes(16, 0x80);
  a.length = 0x80000010;
  s.samples = {a};
  const songfix::Bytes file = songfix::BuildS3m(s);
  const fuzzsupport::Outcome loaded = fuzzsupport::LoadS3mInput(file.data(), file.size());
  EXPECT_FALSE(loaded.stopped);
  EXPECT_TRUE(loaded.loaded);
  EXPECT_EQ(loaded.model_fault, nullptr) << loaded.model_fault;
  const fuzzsupport::Outcome played = fuzzsupport::RunS3mInput(file.data(), file.size());
  EXPECT_TRUE(played.loaded);
  EXPECT_GT(played.ticks, 0u);
  EXPECT_EQ(played.model_fault, nullptr) << played.model_fault;
}

}  // namespace
