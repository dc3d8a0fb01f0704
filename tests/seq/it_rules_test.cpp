// The it rules on IT songs built in code: new note actions and the duplicate check, the
// voices shared by all notes and the one taken when none is free, the card's voice count,
// envelopes, fadeout, channel and global volume, the volume column, tempo slides, song
// flow. Expected values worked out from Impulse Tracker's documented rules.
#include <cmath>
#include <vector>

#include "player/rules.h"
#include "player/sequencer_it.h"
#include "tests/seq/seq_song.h"
#include "tests/songs/it_fixture.h"
#include "tests/songs/mod_fixture.h"

namespace seqtest {
namespace {

using namespace itfix;

constexpr int16_t kC5 = 60;
constexpr uint8_t L(char c) { return uint8_t(c - 'A' + 1); }

ItSampleSpec LoopedSample() {
  ItSampleSpec s = WaveSample(400, false);
  s.loop = true;
  s.loop_start = 100;
  s.loop_end = 400;
  return s;
}

// channels channels, speed 6, instrument 1 (new note action nna) playing a looped sample.
ItSongSpec Song(int channels = 1, uint8_t nna = kNnaCut) {
  ItSongSpec s;
  s.channels = uint16_t(channels);
  s.AddPattern(64);
  s.samples.push_back(LoopedSample());
  ItInstrumentSpec ins = PlainInstrument();
  ins.nna = nna;
  s.instruments.push_back(ins);
  return s;
}

class ItRules : public ::testing::Test {
 protected:
  songfix::TempDir dir;
  void SetUp() override {
    StartMachine();
    ItVoiceLimit = 32;
  }
  void TearDown() override {
    ItVoiceLimit = 32;
    PlayerStop();
    pc::PowerOff();
  }
  void Play(const ItSongSpec& s) {
    LoadIt(dir.Write("t.it", WriteIt(s)), PlayProfile::kTracker);
    ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
    ASSERT_STREQ(SongRules.Name, "it");
    PlayerStart();
  }
  void Ticks(int n) {
    for (int k = 0; k < n; k++) PlayerTick();
  }
  static int ActiveVoices() {
    int n = 0;
    for (const ItVoice& v : ItVoices) n += v.Active;
    return n;
  }
  static const ItVoice& Own(int c) { return ItVoices[ItChannels[c].Voice]; }
};

// Level at full note, channel, sample, instrument, envelope, fadeout and song volume.
constexpr uint32_t kFull = 65536;

TEST_F(ItRules, EachNewNoteActionTreatsTheOldNoteAsTheInstrumentSays) {
  struct Case {
    uint8_t nna;
    int voices;   // after the second note
    bool key_on;  // the old note's key
    bool fading;  // the old note's fadeout
  } cases[] = {
      {kNnaCut, 1, true, false},
      {kNnaContinue, 2, true, false},
      {kNnaNoteOff, 2, false, false},  // no volume envelope: a note off fades too
      {kNnaNoteFade, 2, true, true},
  };
  for (const Case& c : cases) {
    StartMachine();
    ItSongSpec s = Song(1, c.nna);
    s.instruments[0].fadeout = 64;
    s.At(0, 0, 0) = {kC5, 1, -1, 0, 0};
    s.At(0, 1, 0) = {kC5 + 7, 1, -1, 0, 0};
    Play(s);
    Ticks(7);  // row 1's first tick
    EXPECT_EQ(ActiveVoices(), c.voices) << int(c.nna);
    const uint8_t own = ItChannels[0].Voice;
    ASSERT_NE(own, kItNoVoice);
    EXPECT_EQ(ItVoices[own].Note, kC5 + 7);
    EXPECT_EQ(ItVoices[own].Background, 0);
    if (c.voices == 2) {
      const uint8_t old = own == 0 ? 1 : 0;
      EXPECT_EQ(ItVoices[old].Background, 1);
      EXPECT_EQ(ItVoices[old].Owner, 0);
      EXPECT_EQ(ItVoices[old].Note, kC5);
      EXPECT_EQ(ItVoices[old].KeyOn != 0, c.key_on) << int(c.nna);
      // A note off without a volume envelope fades as well.
      EXPECT_EQ(ItVoices[old].Fading != 0, c.fading || !c.key_on) << int(c.nna);
      if (ItVoices[old].Fading) {
        EXPECT_EQ(ItVoices[old].Fade, 1024 - 64);  // one tick of 64
      }
    }
    PlayerStop();
    pc::PowerOff();
  }
}

TEST_F(ItRules, TheFadeoutTakesTheInstrumentsStepEachTickAndThenFreesTheVoice) {
  ItSongSpec s = Song(1, kNnaNoteFade);
  s.instruments[0].fadeout = 200;
  s.At(0, 0, 0) = {kC5, 1, -1, 0, 0};
  s.At(0, 1, 0) = {kC5, 1, -1, 0, 0};
  Play(s);
  Ticks(7);
  const uint8_t old = ItChannels[0].Voice == 0 ? 1 : 0;
  ASSERT_TRUE(ItVoices[old].Active);
  // 1024 - 200 per tick: 824 after row 1's first tick; the level follows.
  EXPECT_EQ(ItVoices[old].Fade, 824);
  EXPECT_EQ(ItVoices[old].Level, kFull * 824 / 1024);
  Ticks(4);
  EXPECT_EQ(ItVoices[old].Fade, 24);
  Ticks(1);
  EXPECT_FALSE(ItVoices[old].Active);  // faded out: the voice is free
  EXPECT_EQ(ActiveVoices(), 1);
}

TEST_F(ItRules, TheDuplicateCheckActsOnTheChannelsMatchingNotes) {
  struct Case {
    uint8_t dct;
    int16_t second_note;
    int voices;
  } cases[] = {
      {kDupOff, kC5, 2},
      {kDupNote, kC5, 1},        // the same note: the old one is cut
      {kDupNote, kC5 + 1, 2},    // another note: kept
      {kDupSample, kC5 + 1, 1},  // the same sample
      {kDupInstrument, kC5 + 5, 1},
  };
  for (const Case& c : cases) {
    StartMachine();
    ItSongSpec s = Song(1, kNnaContinue);
    s.instruments[0].dct = c.dct;
    s.instruments[0].dca = kDupActionCut;
    s.At(0, 0, 0) = {kC5, 1, -1, 0, 0};
    s.At(0, 1, 0) = {c.second_note, 1, -1, 0, 0};
    Play(s);
    Ticks(7);
    EXPECT_EQ(ActiveVoices(), c.voices) << int(c.dct);
    PlayerStop();
    pc::PowerOff();
  }
}

// Four voices for the song; channel 0 has two background notes (volumes 64 and 16) and
// its own, channel 1 its own. Channel 1's next note sends its old one to the background
// and finds no free voice: it takes the softest background note of channel 0, the
// channel with the most.
TEST_F(ItRules, AFullCardGivesUpTheSoftestNoteOfTheChannelWithTheMostBackgroundNotes) {
  ItSongSpec s = Song(2, kNnaContinue);
  s.At(0, 0, 0) = {kC5, 1, 64, 0, 0};
  s.At(0, 1, 0) = {kC5 + 2, 1, 16, 0, 0};
  s.At(0, 2, 0) = {kC5 + 4, 1, 48, 0, 0};
  s.At(0, 0, 1) = {kC5 + 9, 1, 40, 0, 0};
  s.At(0, 3, 1) = {kC5 + 11, 1, 40, 0, 0};
  ItVoiceLimit = 4;
  Play(s);
  Ticks(18);  // rows 0..2
  ASSERT_EQ(ActiveVoices(), 4);
  EXPECT_EQ(ItBackgroundVoices(0), 2);
  int soft = -1;
  for (int v = 0; v < 4; v++) {
    if (ItVoices[v].Background && ItVoices[v].Note == kC5 + 2) soft = v;
  }
  ASSERT_GE(soft, 0);
  Ticks(1);  // row 3
  EXPECT_EQ(ActiveVoices(), 4);
  EXPECT_EQ(ItChannels[1].Voice, soft);
  EXPECT_EQ(ItVoices[soft].Owner, 1);
  EXPECT_EQ(ItVoices[soft].Note, kC5 + 11);
  EXPECT_EQ(ItBackgroundVoices(0), 1);  // the louder background note plays on
  EXPECT_EQ(ItBackgroundVoices(1), 1);
}

TEST_F(ItRules, TheCardRunsAsFewVoicesAsTheNotesNeed) {
  ItSongSpec s = Song(1, kNnaContinue);
  for (int row = 0; row < 20; row++) s.At(0, row, 0) = {int16_t(kC5 + row % 12), 1, -1, 0, 0};
  s.At(0, 20, 0) = {254, 0, -1, L('S'), 0x70};  // a cut, and the past notes cut
  Play(s);
  Ticks(1);
  EXPECT_EQ(PlaybackRate, GusRateTable[14]);
  EXPECT_EQ(pc::Gf1ActiveVoices(), 14u);
  Ticks(6 * 19);  // row 19: twenty notes sound
  EXPECT_EQ(ActiveVoices(), 20);
  Ticks(1);
  EXPECT_EQ(pc::Gf1ActiveVoices(), 20u);
  EXPECT_EQ(PlaybackRate, GusRateTable[20]);
  Ticks(6 * 1 + 1);  // row 20 cuts them all; the count falls back at the next tick
  EXPECT_EQ(ActiveVoices(), 0);
  EXPECT_EQ(pc::Gf1ActiveVoices(), 14u);
}

TEST_F(ItRules, TheLevelMultipliesVolumesEnvelopeAndGlobalVolume) {
  struct Case {
    const char* what;
    uint8_t command, param;
    int16_t volume;
    uint8_t channel_volume;
    uint32_t level;
  } cases[] = {
      {"all full", 0, 0, -1, 64, kFull},
      {"note volume 32", 0, 0, 32, 64, kFull / 2},
      {"channel volume M20", L('M'), 0x20, -1, 64, kFull / 2},
      {"header channel volume 16", 0, 0, -1, 16, kFull / 4},
      {"global volume V40", L('V'), 0x40, -1, 64, kFull / 2},
      {"volume 48, channel volume M10", L('M'), 0x10, 48, 64, kFull * 3 / 16},
  };
  for (const Case& c : cases) {
    StartMachine();
    ItSongSpec s = Song();
    s.channel_volume[0] = c.channel_volume;
    s.At(0, 0, 0) = {kC5, 1, c.volume, c.command, c.param};
    Play(s);
    Ticks(2);
    EXPECT_EQ(Own(0).Level, c.level) << c.what;
    PlayerStop();
    pc::PowerOff();
  }
}

TEST_F(ItRules, TheVolumeEnvelopeIsJoinedByLinesAndHeldAtItsSustainLoop) {
  ItSongSpec s = Song();
  // 64 at tick 0, 32 at tick 4, 0 at tick 8; the sustain loop holds point 1.
  s.instruments[0].volume = {1 | 4, {{64, 0}, {32, 4}, {0, 8}}, 0, 0, 1, 1};
  s.instruments[0].fadeout = 0;
  s.At(0, 0, 0) = {kC5, 1, -1, 0, 0};
  s.At(0, 2, 0) = {255, 0, -1, 0, 0};  // note off on row 2 (tick 12)
  Play(s);
  std::vector<uint32_t> levels;
  for (int k = 0; k < 18; k++) {
    PlayerTick();
    const uint8_t v = ItChannels[0].Voice;
    levels.push_back(v != kItNoVoice && ItVoices[v].Active ? ItVoices[v].Level : 0);
  }
  const uint32_t unit = kFull / 64;
  EXPECT_EQ(levels[0], 64 * unit);
  EXPECT_EQ(levels[2], 48 * unit);
  EXPECT_EQ(levels[4], 32 * unit);
  EXPECT_EQ(levels[11], 32 * unit);  // held while the key is down
  EXPECT_EQ(levels[12], 32 * unit);  // the note off's tick: the held point once more
  EXPECT_EQ(levels[14], 16 * unit);  // then on down the line
  EXPECT_EQ(levels[16], 0u);         // the envelope ends at 0: the note is over
  EXPECT_FALSE(ItVoices[0].Active);
}

TEST_F(ItRules, TheVolumeColumnSlidesAndPans) {
  ItSongSpec s = Song();
  s.At(0, 0, 0) = {kC5, 1, 20, 0, 0};
  s.At(0, 1, 0) = {-1, 0, kItVolFineUp + 5, 0, 0};     // +5 once
  s.At(0, 2, 0) = {-1, 0, kItVolSlideDown + 2, 0, 0};  // -2 on each later tick
  s.At(0, 3, 0) = {-1, 0, kItVolPan + 10, 0, 0};
  Play(s);
  Ticks(7);
  EXPECT_EQ(ItChannels[0].Volume, 25);
  Ticks(6);
  EXPECT_EQ(ItChannels[0].Volume, 25);  // row 2's first tick does not slide
  Ticks(5);
  EXPECT_EQ(ItChannels[0].Volume, 15);
  Ticks(1);
  EXPECT_EQ(ItChannels[0].Pan, 10);
}

TEST_F(ItRules, TempoSlidesMoveTheTempoOnTheTicksAfterTheFirst) {
  ItSongSpec s = Song();
  s.tempo = 120;
  s.At(0, 0, 0) = {kC5, 1, -1, L('T'), 0x13};  // up 3 a tick
  s.At(0, 1, 0) = {-1, 0, -1, L('T'), 0x00};   // again from memory
  s.At(0, 2, 0) = {-1, 0, -1, L('T'), 0x02};   // down 2 a tick
  Play(s);
  Ticks(6);
  EXPECT_EQ(Tempo, 120 + 3 * 5);
  Ticks(6);
  EXPECT_EQ(Tempo, 120 + 3 * 10);
  Ticks(6);
  EXPECT_EQ(Tempo, 150 - 2 * 5);
  EXPECT_EQ(TickReload, TickReloadFor(140, ReloadAt::kTempoCommand));
}

TEST_F(ItRules, LinearPitchSlidesMoveBySixtyFourthsOfASemitone) {
  ItSongSpec s = Song();
  s.At(0, 0, 0) = {kC5, 1, -1, L('F'), 0x10};  // up 16 x 4 steps of 1/768 octave a tick
  s.At(0, 1, 0) = {-1, 0, -1, L('E'), 0xF3};   // fine: down 3 x 4 steps once
  Play(s);
  Ticks(6);
  // Five ticks of 64/768 octave: 320/768.
  EXPECT_NEAR(double(ItChannels[0].Frequency), 8363 * std::exp2(320 / 768.0), 1.5);
  Ticks(6);
  EXPECT_NEAR(double(ItChannels[0].Frequency), 8363 * std::exp2(308 / 768.0), 1.5);
}

TEST_F(ItRules, BreaksNameTheirRowInHexAndLoopsRepeatPerChannel) {
  ItSongSpec s = Song();
  s.AddPattern(64);
  s.orders = {0, 1};
  s.At(0, 0, 0) = {-1, 0, -1, L('C'), 0x12};  // row 18 of the next order
  s.At(1, 18, 0) = {-1, 0, -1, L('S'), 0xB0};
  s.At(1, 19, 0) = {-1, 0, -1, L('S'), 0xB2};  // back to row 18 twice
  Play(s);
  Ticks(6 + 1);
  EXPECT_EQ(CurrentOrder, 1);
  EXPECT_EQ(CurrentRow, 18);
  std::vector<int> rows;
  for (int k = 0; k < 6 * 6; k++) {
    PlayerTick();
    if (TickCounter == 1) rows.push_back(CurrentRow);
  }
  EXPECT_EQ(rows, (std::vector<int>{19, 18, 19, 18, 19, 20}));
}

TEST_F(ItRules, RandomVariationIsTheSameInEveryRun) {
  ItSongSpec s = Song(1, kNnaCut);
  s.instruments[0].rv = 50;
  for (int row = 0; row < 8; row++) s.At(0, row, 0) = {kC5, 1, -1, 0, 0};
  std::vector<int> first, second;
  for (std::vector<int>* run : {&first, &second}) {
    StartMachine();
    Play(s);
    for (int row = 0; row < 8; row++) {
      Ticks(6);
      run->push_back(Own(0).RandomVolume);
    }
    PlayerStop();
    pc::PowerOff();
  }
  EXPECT_EQ(first, second);
  int differ = 0;
  for (int v : first) {
    EXPECT_LE(v, 50);
    EXPECT_GE(v, -50);
    differ += v != first[0];
  }
  EXPECT_GT(differ, 0);
}

}  // namespace
}  // namespace seqtest
