// The voice layer: every card voice call of the passes goes to the voice it gives the
// channel, for one-sample notes (MOD) and multi-sample ones (XM) alike.
#include <set>
#include <vector>

#include "player/voices.h"
#include "tests/seq/seq_song.h"
#include "tests/songs/mod_fixture.h"
#include "tests/songs/xm_fixture.h"

namespace seqtest {
namespace {

// The voices the card's register writes went to since the trace was cleared.
std::set<uint8_t> VoicesWritten() {
  std::set<uint8_t> v;
  for (const RegWrite& w : CardWrites()) v.insert(w.voice);
  return v;
}

// Moves channel 0's own note to card voice `voice`, as an allocation would.
void GiveChannelZero(uint8_t voice) {
  ChannelVoice[0] = voice;
  Voices[voice].Owner = 0;
  Voices[0].Owner = kNoOwner;
}

TEST_F(SeqTest, AOneSampleNoteAndItsEffectsSoundOnTheChannelsVoice) {
  SetInstrument(1, 20000, 64, 8363, true, 100, 20000);
  Song s;
  s.channels = 1;
  s.patterns.assign(1, std::vector<Cell>(64, Empty()));
  s.At(0, 0, 0) = Note(0x40, 1);
  s.At(0, 1, 0) = Fx(kVolumeSlide, 0x02);   // volume down, every tick
  s.At(0, 2, 0) = Fx(kExtended, 0x80 | 3);  // E83: pan
  Play(s);
  GiveChannelZero(9);
  pc::TraceOn();
  for (int k = 0; k < 3 * 6; k++) PlayerTick();
  pc::TraceOff();
  EXPECT_EQ(VoicesWritten(), std::set<uint8_t>{9});
  // The note's start, its slide and its pan, each on voice 9.
  EXPECT_FALSE(Written(9, kRegVoiceControl).empty());
  EXPECT_FALSE(Written(9, kRegFrequency).empty());
  EXPECT_GE(Written(9, kRegVolume).size(), 5u);  // the start, and the slide on ticks 1..5
  EXPECT_EQ(Written(9, kRegPan), std::vector<uint16_t>{3});
}

TEST_F(SeqTest, AMultiSampleNoteSoundsOnTheChannelsVoice) {
  using namespace xmfix;
  songfix::TempDir dir;
  XmSongSpec x;
  x.channels = 1;
  x.AddPattern(64);
  XmSample sample = RampSample(400, false);
  x.instruments.push_back(OneSampleInstrument(sample));
  x.At(0, 0, 0) = {XmNoteNumber(4, 0), 1};
  x.At(0, 1, 0) = {XmNoteNumber(4, 2)};  // another pitch: a new start
  LoadXm(dir.Write("v.xm", WriteXm(x)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  PlayerStart();
  GiveChannelZero(6);
  pc::TraceOn();
  for (int k = 0; k < 12; k++) PlayerTick();
  pc::TraceOff();
  EXPECT_EQ(VoicesWritten(), std::set<uint8_t>{6});
  // The two notes' starts: each parks the voice, then runs it.
  const std::vector<uint16_t> control = Written(6, kRegVoiceControl);
  int runs = 0;
  for (uint16_t c : control) runs += (c & kGusVoiceStop) == 0 ? 1 : 0;
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(Written(6, kRegPan).size(), 2u);
  PlayerStop();
}

}  // namespace
}  // namespace seqtest
