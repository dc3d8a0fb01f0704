// PlayerInit, PlayerStart, PlayerStop and UnloadModule in every state, and the guarded
// song values (tempo 0, loud instruments, C4Speed 0, arpeggio on key off).
#include <gtest/gtest.h>

#include "pc/bus.h"
#include "pc/cpu.h"
#include "pc/gf1.h"
#include "pc/pit.h"
#include "player/gus.h"
#include "player/sequencer.h"
#include "seq_song.h"

namespace {

using namespace seqtest;

bool TimerWritten() {
  for (const pc::PortAccess& a : pc::Trace()) {
    if ((a.op == pc::PortOp::Out8) && (a.port == 0x43 || a.port == 0x40)) return true;
  }
  return false;
}

void Dummy() {}

TEST(PlayerInitTest, LeavesThePlayerIdleWithVoicesSilent) {
  StartMachine();
  pc::Gf1Memory()[5] = 0x77;
  OrderList[9] = 3;
  Instruments[4].Volume = 9;
  pc::TraceOn();
  PlayerInit();
  for (int k = 0; k < 256; k++) ASSERT_EQ(OrderList[k], 0);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(Instruments);
  for (size_t k = 0; k < sizeof Instruments; k++) ASSERT_EQ(raw[k], 0);
  for (int a = 0; a < 32; a++) EXPECT_EQ(pc::Gf1Memory()[a], 0);
  for (uint8_t v = 0; v < 14; v++) {
    EXPECT_EQ(Written(v, kRegVolume).back(), 0) << int(v);
    EXPECT_EQ(Written(v, kRegPan).back(), 7) << int(v);
    EXPECT_EQ(Written(v, kRegVoiceControl).back() & 3, 2) << int(v);  // GusVoiceStart with mode 2
  }
  EXPECT_EQ(ModuleLoaded, 0);
  EXPECT_EQ(Playing, 0);
  EXPECT_EQ(SongInfo.UsedChannels, 4);
  EXPECT_EQ(SongInfo.ChannelCount, 4);
  EXPECT_EQ(GlobalVolume, 64);
  EXPECT_EQ(SoundMemNext, 16u);
  EXPECT_EQ(OldTimerVector, GetIntVec(8));
  EXPECT_EQ(MissRecord.Order, -1);
  pc::TraceOff();
  pc::PowerOff();
}

TEST_F(SeqTest, StartWithNothingLoadedDoesNothing) {
  pc::TraceOn();
  const InterruptHandler vector = GetIntVec(8);
  PlayerStart();
  EXPECT_EQ(Playing, 0);
  EXPECT_FALSE(TimerWritten());
  EXPECT_EQ(GetIntVec(8), vector);
}

TEST_F(SeqTest, SecondStartWhilePlayingChangesNothing) {
  Song s;
  s.At(0, 0, 0) = Fx(kSpeedTempo, 3);
  Play(s);
  for (int k = 0; k < 5; k++) PlayerTick();
  const uint8_t row = CurrentRow, tick = TickCounter;
  const uint16_t speed = Speed;
  pc::TraceOn();
  PlayerStart();
  EXPECT_TRUE(pc::Trace().empty());
  EXPECT_EQ(CurrentRow, row);
  EXPECT_EQ(TickCounter, tick);
  EXPECT_EQ(Speed, speed);
}

TEST_F(SeqTest, StartSetsTheSongsStartState) {
  Song s(6);
  s.speed = 3;
  s.tempo = 150;
  LoadSong(s);
  for (int c = 0; c < 6; c++) SongInfo.Pans[c] = uint8_t(c + 2);
  GlobalVolume = 20;
  Channels[2].Volume = 33;
  PlayerStart();
  EXPECT_EQ(Playing, 1);
  EXPECT_EQ(Speed, 3);
  EXPECT_EQ(Tempo, 150);
  EXPECT_EQ(TickReload, 10000 / 150);
  EXPECT_EQ(TickCountdown, TickReload);
  EXPECT_EQ(GlobalVolume, 64);
  EXPECT_EQ(Channels[2].Volume, 0);
  for (int c = 0; c < 6; c++) EXPECT_EQ(Channels[c].Pan, c + 2);
  EXPECT_EQ(Channels[6].Pan, 7);
  EXPECT_EQ(AnnouncedPattern, OrderList[0]);
}

TEST_F(SeqTest, StopWhenNothingPlaysStillProgramsTimerAndVector) {
  SetIntVec(8, Dummy);
  pc::TraceOn();
  PlayerStop();
  EXPECT_TRUE(TimerWritten());
  EXPECT_EQ(pc::PitDivisor(), 65535u);
  EXPECT_EQ(GetIntVec(8), OldTimerVector);
  EXPECT_EQ(Playing, 0);
}

TEST_F(SeqTest, StopSilencesEveryVoice) {
  SetInstrument(1, 1000);
  Song s;
  s.At(0, 0, 0) = Note(0x40, 1);
  Play(s);
  PlayerTick();
  EXPECT_GT(Channels[0].Level, 0);
  pc::TraceOn();
  PlayerStop();
  for (uint8_t v = 0; v < 32; v++) {
    EXPECT_EQ(Written(v, kRegVoiceControl).back() & 3, 3) << int(v);
    EXPECT_EQ(Channels[v].Level, 0);
  }
  EXPECT_EQ(Channels[0].NoteStarted, 0);
}

TEST_F(SeqTest, UnloadWhilePlayingStopsThenReleases) {
  SetInstrument(1, 1000);
  Song s;
  Play(s);
  SoundMemNext = 5000;
  UnloadModule();
  EXPECT_EQ(Playing, 0);
  EXPECT_EQ(GetIntVec(8), OldTimerVector);
  EXPECT_EQ(ModuleLoaded, 0);
  EXPECT_EQ(SoundMemNext, SoundMemBase + 16);
  EXPECT_EQ(Instruments[1].Length, 0u);
  EXPECT_EQ(PatternStore.PatternGet(0), nullptr);
  // A second unload, and a start after it, do nothing.
  SoundMemNext = 6000;
  UnloadModule();
  EXPECT_EQ(SoundMemNext, 6000u);
  PlayerStart();
  EXPECT_EQ(Playing, 0);
}

TEST_F(SeqTest, UnloadWhenLoadedAndStopped) {
  Song s;
  Play(s);
  PlayerStop();
  SoundMemNext = 5000;
  UnloadModule();
  EXPECT_EQ(ModuleLoaded, 0);
  EXPECT_EQ(SoundMemNext, 16u);
}

TEST_F(SeqTest, UnloadWhenIdleDoesNothing) {
  pc::TraceOn();
  UnloadModule();
  EXPECT_TRUE(pc::Trace().empty());
  EXPECT_EQ(ModuleLoaded, 0);
}

TEST_F(SeqTest, RestartAfterStopPlaysFromTheStart) {
  Song s;
  Play(s);
  for (int k = 0; k < 40; k++) PlayerTick();
  PlayerStop();
  PlayerStart();
  EXPECT_EQ(CurrentRow, 0);
  EXPECT_EQ(TickCount, 0u);
  RecordRows();
  PlayerTick();
  EXPECT_EQ(ProcessedRows(), std::vector<std::string>{"0:0"});
}

TEST_F(SeqTest, TempoZeroPlaysAtTheDefaultTempo) {
  Song s;
  s.tempo = 0;
  Play(s);
  EXPECT_EQ(Tempo, 125);
  EXPECT_EQ(TickReload, 80);
}

TEST_F(SeqTest, LoudInstrumentPlaysAtVolume64) {
  SetInstrument(1, 1000, 200);
  Song s;
  s.At(0, 0, 0) = Note(0x40, 1);
  Play(s);
  PlayerTick();
  EXPECT_EQ(Channels[0].Volume, 64);
  EXPECT_EQ(Channels[0].Level, 64);
  EXPECT_EQ(Channels[0].GusVolume, 0xFC00);
}

TEST_F(SeqTest, C4SpeedZeroPlaysAt8363) {
  SetInstrument(1, 1000, 64, 0);
  Song s;
  s.format = kFormatS3m;
  s.At(0, 0, 0) = Note(0x40, 1);
  s.At(0, 1, 0) = Fx(kArpeggio, 0x47);
  Play(s);
  for (int k = 0; k < 8; k++) PlayerTick();
  EXPECT_EQ(Channels[0].TargetPeriod, 1712);
  EXPECT_EQ(Channels[0].Period, 1356);  // arpeggio +4 on tick 1 of row 1
}

TEST_F(SeqTest, ArpeggioOnKeyOffLeavesTheChannelAlone) {
  SetInstrument(1, 1000);
  Song s;
  s.format = kFormatS3m;
  s.At(0, 0, 0) = Note(0x40, 1);
  // Key off with an instrument and an arpeggio.
  s.At(0, 1, 0) = Note(kKeyOff, 1, kNoVolume, kArpeggio, 0x37);
  s.At(0, 2, 0) = Fx(kArpeggio, 0x37);
  Play(s);
  for (int k = 0; k < 6; k++) PlayerTick();
  const uint16_t period = Channels[0].Period;
  for (int k = 0; k < 13; k++) PlayerTick();
  EXPECT_EQ(Channels[0].BaseNote, kKeyOff);
  EXPECT_EQ(Channels[0].Period, period);
  EXPECT_EQ(Channels[0].Note, kKeyOff);
}

TEST_F(SeqTest, InstrumentNumberBeyondTheTableReadsRecordZero) {
  SetInstrument(1, 1000);
  Song s;
  s.At(0, 0, 0) = Note(0x40, 150);
  s.At(0, 1, 0) = Fx(kArpeggio, 0x37);
  Play(s);
  for (int k = 0; k < 14; k++) PlayerTick();
  EXPECT_EQ(Channels[0].Instrument, 150);
  EXPECT_EQ(Channels[0].Volume, 0);  // record 0 is empty
}

TEST_F(SeqTest, DisabledChannelStartsNoNotes) {
  SetInstrument(1, 1000);
  Song s;
  s.At(0, 0, 0) = Note(0x40, 1);
  Play(s);
  Channels[0].Enabled = 0;
  pc::TraceOn();
  PlayerTick();
  EXPECT_EQ(Channels[0].NoteStarted, 0);
  EXPECT_TRUE(Written(0, kRegFrequency).empty());
}

}  // namespace
