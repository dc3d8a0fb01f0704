// Note, period and volume conversions of the sequencer, with their edge cases.
#include <gtest/gtest.h>

#include "player/gus.h"
#include "player/rules.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "seq_song.h"

namespace {

using seqtest::SeqTest;

struct PeriodCase {
  uint8_t note;
  uint32_t c4;
  uint16_t format;
  uint16_t period;
};

class NotePeriodTest : public SeqTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(NotePeriodTest, GivesThePeriodOfTheNote) {
  const PeriodCase& k = GetParam();
  SongInfo.SongFormat = k.format;
  ChooseSongRules(PlayProfile::kIntro);  // the format's own period rule with it
  EXPECT_EQ(NotePeriod(k.note, k.c4), k.period);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotePeriodTest,
    ::testing::Values(PeriodCase{0x40, 8363, kFormatMod, 1712},  // C-4 at 8363 Hz
                      PeriodCase{0x30, 8363, kFormatMod, 3424},  // an octave down
                      PeriodCase{0x4B, 8363, kFormatS3m, 907},   // B-4
                      PeriodCase{0x30, 8413, kFormatMod, 3403},  // finetune 1
                      PeriodCase{0x30, 8413, kFormatS3m, 3403},
                      // the MOD form shifts after multiplying, the S3M form before
                      PeriodCase{0x5B, 8463, kFormatMod, 448},
                      PeriodCase{0x5B, 8463, kFormatS3m, 447},
                      PeriodCase{0x00, 4000, kFormatS3m, 32000},  // limited from 57269
                      PeriodCase{0xF0, 8363, kFormatS3m, 5},      // limited from 0
                      // a C4Speed of 0 plays as 8363 instead of dividing by zero
                      PeriodCase{0x40, 0, kFormatS3m, 1712},
                      PeriodCase{0x35, 0, kFormatMod, 2560}));

TEST_F(SeqTest, ResetChannelNoteAndPeriodAgree) {
  ResetChannel(3);
  EXPECT_EQ(Channels[3].Note, 64);
  EXPECT_EQ(Channels[3].Period, NotePeriod(uint8_t(Channels[3].Note), 8363));
  EXPECT_EQ(Channels[3].Period, 1712);
}

TEST_F(SeqTest, ArpeggioPeriodIsUnclampedAndGuardsC4SpeedZero) {
  EXPECT_EQ(ArpeggioPeriod(0, 4, 8363), 1712u);
  EXPECT_EQ(ArpeggioPeriod(0, 0, 4000), 57269u);  // no limit to 32000 here
  EXPECT_EQ(ArpeggioPeriod(0, 15, 8363), 0u);
  EXPECT_EQ(ArpeggioPeriod(7, 3, 0), ArpeggioPeriod(7, 3, 8363));
}

TEST_F(SeqTest, PeriodToFreqAtTheCardRates) {
  EXPECT_EQ(PlaybackRate, 7056);
  EXPECT_EQ(PeriodToFreq(1712), 194);
  PlaybackRate = GusRateTable[32];
  EXPECT_EQ(PeriodToFreq(1712), 446);
}

TEST_F(SeqTest, PeriodToFreqOfTheSmallestPeriods) {
  // Period 5 gives 66505: only its low 16 bits reach the card, as designed.
  EXPECT_EQ(PeriodToFreq(5), uint16_t(66505));
  // Below 5 the product would be 0 (or tiny): those convert as 5.
  for (uint32_t p = 0; p < 5; p++) EXPECT_EQ(PeriodToFreq(p), PeriodToFreq(5)) << p;
  // A product above 32 bits does not wrap: the pitch is simply too low to step.
  EXPECT_EQ(PeriodToFreq(2500000), 0);
  EXPECT_EQ(PeriodToFreq(0xFFFFFFFFu), 0);
}

TEST_F(SeqTest, VolumeWords) {
  EXPECT_EQ(VolumeToGus(0), 0x4E20);
  EXPECT_EQ(VolumeToGus(1), 0x9C00);
  EXPECT_EQ(VolumeToGus(64), 0xFC00);
  GlobalVolume = 32;
  EXPECT_EQ(VolumeToGus(64), 0xEC00);
  EXPECT_EQ(VolumeToGus(32), 0xDC00);  // index 16: 2270 * 16 + 20000
}

TEST_F(SeqTest, VolumeWordIndexStaysInTheTable) {
  GlobalVolume = 64;
  EXPECT_EQ(VolumeToGus(100), VolumeToGus(64));
  EXPECT_EQ(VolumeToGus(-5), VolumeToGus(0));
  GlobalVolume = 200;  // more than the song can set; the index still ends at 64
  EXPECT_EQ(VolumeToGus(64), 0xFC00);
}

}  // namespace
