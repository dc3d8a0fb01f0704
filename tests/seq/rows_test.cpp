// Song position: order markers, jumps, breaks, pattern delay, pattern loop, speed 0,
// the wrap at the song's end, and the guarded order-list and pattern lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/sequencer.h"
#include "seq_song.h"

namespace {

using namespace seqtest;
using Rows = std::vector<std::string>;

// Rows "order:row" from first to last inclusive.
Rows Span(int order, int first, int last) {
  Rows r;
  for (int k = first; k <= last; k++) r.push_back(std::to_string(order) + ":" + std::to_string(k));
  return r;
}
Rows Cat(std::initializer_list<Rows> parts) {
  Rows r;
  for (const Rows& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

class RowsTest : public SeqTest {
 protected:
  // Plays the song at speed 1 for n ticks (one row each unless held) and returns the
  // rows processed.
  Rows PlayRows(Song& s, int n, uint16_t speed = 1) {
    s.speed = speed;
    Play(s);
    RecordRows();
    for (int k = 0; k < n; k++) PlayerTick();
    return ProcessedRows();
  }
};

TEST_F(RowsTest, MarkersArePassedOverAndTheSongWraps) {
  Song s(4, 2);
  s.orders = {0, kOrderMarker, 1, kOrderMarker, kOrderMarker};
  EXPECT_EQ(PlayRows(s, 130), Cat({Span(0, 0, 63), Span(2, 0, 63), Span(0, 0, 1)}));
}

TEST_F(RowsTest, JumpLandingOnAMarkerGoesOnPastIt) {
  Song s(4, 2);
  s.orders = {0, kOrderMarker, 1};
  s.At(0, 5, 1) = Fx(kPositionJump, 1);
  EXPECT_EQ(PlayRows(s, 8), Cat({Span(0, 0, 5), Span(2, 0, 1)}));
}

TEST_F(RowsTest, JumpBeyondTheSongIsIgnored) {
  Song s(4, 2);
  s.orders = {0, 1};
  s.At(0, 5, 1) = Fx(kPositionJump, 2);
  EXPECT_EQ(PlayRows(s, 8), Span(0, 0, 7));
}

TEST_F(RowsTest, BreakGoesToItsRowOfTheNextPosition) {
  Song s(4, 2);
  s.orders = {0, 1};
  s.At(0, 2, 3) = Fx(kPatternBreak, 0x10);  // decimal digits: row 10
  EXPECT_EQ(PlayRows(s, 5), Cat({Span(0, 0, 2), Span(1, 10, 11)}));
}

TEST_F(RowsTest, BreakBeyondRow63EndsAtRow0OfTheFollowingPosition) {
  Song s(4, 3);
  s.orders = {0, 1, 2};
  s.At(0, 3, 0) = Fx(kPatternBreak, 0x99);
  EXPECT_EQ(PlayRows(s, 30, 6), Cat({Span(0, 0, 3), Span(2, 0, 0)}));
}

TEST_F(RowsTest, BreakInTheLastPositionWrapsKeepingItsRow) {
  Song s(4, 2);
  s.orders = {0, 1};
  s.At(0, 0, 0) = Fx(kPositionJump, 1);
  s.At(1, 2, 0) = Fx(kPatternBreak, 0x05);
  EXPECT_EQ(PlayRows(s, 5 * 6, 6), Cat({Span(0, 0, 0), Span(1, 0, 2), Span(0, 5, 5)}));
}

TEST_F(RowsTest, JumpAndBreakOnOneRow) {
  // A break in a lower channel keeps its row under a jump in a higher one.
  Song s(4, 4);
  s.orders = {0, 1, 2, 3};
  s.At(0, 1, 0) = Fx(kPatternBreak, 0x05);
  s.At(0, 1, 1) = Fx(kPositionJump, 2);
  EXPECT_EQ(PlayRows(s, 3), Cat({Span(0, 0, 1), Span(2, 5, 5)}));
  // A break in a higher channel replaces the jump's position by the next one.
  PlayerStop();
  Song t(4, 4);
  t.orders = {0, 1, 2, 3};
  t.At(0, 1, 0) = Fx(kPositionJump, 3);
  t.At(0, 1, 1) = Fx(kPatternBreak, 0x05);
  EXPECT_EQ(PlayRows(t, 3), Cat({Span(0, 0, 1), Span(1, 5, 5)}));
}

TEST_F(RowsTest, PatternDelayHoldsTheRowWhileTickEffectsGoOn) {
  SetInstrument(1, 1000);
  Song s;
  s.At(0, 0, 0) = Note(0x40, 1);
  s.At(0, 1, 0) = Fx(kVolumeSlide, 0x01);  // slide down by 1 from the second tick of the row
  s.At(0, 1, 1) = Fx(kExtended, ExParam(kExPatternDelay, 2));
  s.speed = 2;
  Play(s);
  RecordRows();
  const std::vector<std::string> ticks = Ticks(9);
  for (int k = 2; k < 8; k++) EXPECT_EQ(ticks[k].substr(0, 4), "0 1 ") << ticks[k];
  EXPECT_EQ(ticks[8].substr(0, 4), "0 2 ");
  EXPECT_EQ(ProcessedRows(), Span(0, 0, 2));
  EXPECT_EQ(Channels[0].Volume, 64 - 5);  // 3 row times of 2 ticks, the first one waits
}

TEST_F(RowsTest, BreakAndPatternDelayOnOneRow) {
  Song s(4, 2);
  s.orders = {0, 1};
  s.At(0, 2, 0) = Fx(kPatternBreak, 0x10);
  s.At(0, 2, 1) = Fx(kExtended, ExParam(kExPatternDelay, 1));
  s.speed = 1;
  Play(s);
  RecordRows();
  const std::vector<std::string> ticks = Ticks(5);
  EXPECT_EQ(ticks[3].substr(0, 5), "1 10 ");  // moved at once, row not processed yet
  EXPECT_EQ(ProcessedRows(), Cat({Span(0, 0, 2), Span(1, 10, 10)}));
}

TEST_F(RowsTest, PatternLoopPlaysItsRowsThreeTimes) {
  Song s;
  s.At(0, 8, 0) = Fx(kExtended, ExParam(kExPatternLoop, 0));
  s.At(0, 15, 0) = Fx(kExtended, ExParam(kExPatternLoop, 2));
  EXPECT_EQ(PlayRows(s, 8 + 24 + 1),
            Cat({Span(0, 0, 7), Span(0, 8, 15), Span(0, 8, 15), Span(0, 8, 15), Span(0, 16, 16)}));
  EXPECT_EQ(LoopRunning, 0);
}

TEST_F(RowsTest, PatternLoopStateIsOneForTheWholeSong) {
  // Start and end in different channels make one loop: intended.
  Song s;
  s.At(0, 8, 1) = Fx(kExtended, ExParam(kExPatternLoop, 0));
  s.At(0, 15, 2) = Fx(kExtended, ExParam(kExPatternLoop, 1));
  s.At(0, 20, 3) = Fx(kExtended, ExParam(kExPatternLoop, 1));  // no start of its own: back to row 0
  EXPECT_EQ(PlayRows(s, 16 + 8 + 5 + 2),
            Cat({Span(0, 0, 15), Span(0, 8, 15), Span(0, 16, 20), Span(0, 0, 1)}));
}

TEST_F(RowsTest, SpeedZeroFreezesThePositionWhileNotesSound) {
  SetInstrument(1, 1000, 40, 8363, true, 10, 1000);
  Song s;
  s.At(0, 0, 0) = Note(0x40, 1);
  s.At(0, 3, 1) = Fx(kSpeedTempo, 0);
  EXPECT_EQ(PlayRows(s, 60), Span(0, 0, 3));
  EXPECT_EQ(Speed, 0);
  EXPECT_EQ(CurrentRow, 3);
  const uint8_t level = Channels[0].Level;
  for (int k = 0; k < 20; k++) PlayerTick();
  EXPECT_EQ(Channels[0].Level, level);  // no decay either
  EXPECT_EQ(CurrentRow, 3);
}

TEST_F(RowsTest, OrderListOfOnlyMarkersDoesNotHang) {
  // The marker walk is bounded; such a song plays no cells.
  SetInstrument(1, 1000);
  Song s;
  s.At(0, 0, 0) = Note(0x40, 1);
  s.orders = {kOrderMarker, kOrderMarker, kOrderMarker};
  LoadSong(s);
  for (int k = 0; k < 256; k++) OrderList[k] = kOrderMarker;
  PlayerStart();
  RecordRows();
  for (int k = 0; k < 100; k++) PlayerTick();
  EXPECT_EQ(Channels[0].NoteStarted, 0);
  EXPECT_EQ(Channels[0].Instrument, 0);
}

TEST_F(RowsTest, MarkerTailWrapsToTheStart) {
  Song s(4, 1);
  s.orders = {0, kOrderMarker, kOrderMarker};
  LoadSong(s);
  for (int k = 1; k < 256; k++) OrderList[k] = kOrderMarker;
  s.speed = 1;
  SongInfo.InitialSpeed = 1;
  PlayerStart();
  RecordRows();
  for (int k = 0; k < 66; k++) PlayerTick();
  EXPECT_EQ(ProcessedRows(), Cat({Span(0, 0, 63), Span(0, 0, 1)}));
}

TEST_F(RowsTest, Speed1BreakInLastPositionOverAnUnloadedPattern) {
  // The position past the song names the end mark 255 (or a pattern never loaded): that
  // row plays no cells, and the next tick wraps to position 0.
  for (uint8_t beyond : {uint8_t(255), uint8_t(50)}) {
    SetInstrument(1, 1000);
    Song s(4, 2);
    s.orders = {0, 1};
    s.speed = 1;
    s.At(0, 0, 0) = Fx(kPositionJump, 1);
    s.At(1, 2, 0) = Fx(kPatternBreak, 0x05);
    s.At(0, 6, 1) = Note(0x40, 1);
    LoadSong(s);
    OrderList[2] = beyond;
    PlayerStart();
    RecordRows();
    for (int k = 0; k < 5; k++) PlayerTick();
    EXPECT_EQ(ProcessedRows(), (Rows{"0:0", "1:0", "1:1", "1:2", "2:5"}));
    EXPECT_EQ(CurrentOrder, 2);
    EXPECT_EQ(Channels[1].NoteStarted, 0);
    PlayerTick();
    EXPECT_EQ(ProcessedRows().back(), "0:6");
    EXPECT_EQ(Channels[1].NoteStarted, 1);
    PlayerStop();
    PlayerInit();
  }
}

}  // namespace
