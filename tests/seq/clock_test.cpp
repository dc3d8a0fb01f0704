// The timer interrupt and the tick clock: rates, chaining to the BIOS, end-of-interrupt,
// the volume refresh, and the timer and vector at start and stop.
#include <gtest/gtest.h>

#include "pc/bios_timer.h"
#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/pit.h"
#include "player/rules.h"
#include "player/sequencer.h"
#include "seq_song.h"

namespace {

using namespace seqtest;

void AdvanceInterrupts(uint64_t n) { pc::AdvanceBy(n * kInterruptUnits); }

TEST_F(SeqTest, Tempo125Speed6GivesARowEvery120Interrupts) {
  Song s;
  Play(s);
  RecordRows();
  AdvanceInterrupts(1500);
  const std::vector<uint32_t>& irqs = RowIrqs();
  ASSERT_GE(irqs.size(), 12u);
  EXPECT_EQ(irqs[0], 20u);  // the first tick, TickReload / 4 interrupts after the start
  for (size_t k = 1; k < irqs.size(); k++) EXPECT_EQ(irqs[k] - irqs[k - 1], 120u) << k;
  EXPECT_EQ(ProcessedRows()[0], "0:0");
  EXPECT_EQ(ProcessedRows()[1], "0:1");
}

TEST_F(SeqTest, InterruptRateIsTheTimersAtDivisor1193) {
  Song s;
  Play(s);
  EXPECT_EQ(pc::PitDivisor(), 1193u);
  const uint32_t before = IrqCount;
  pc::AdvanceBy(pc::kClockHz * 2);  // two seconds: 2 * 1193182 / 1193 = 2000.3
  EXPECT_NEAR(double(IrqCount - before), 2000.3, 1.0);
}

TEST_F(SeqTest, Tempo255GivesTickReload39) {
  Song s;
  s.At(0, 0, 0) = Fx(kSpeedTempo, 255);
  Play(s);
  PlayerTick();
  EXPECT_EQ(Tempo, 255);
  EXPECT_EQ(TickReload, 39);
  // 102.6 ticks per second: 3900 interrupts carry 15600 units, 400 ticks of 39.
  const uint32_t ticks = TickCount, irqs = IrqCount;
  AdvanceInterrupts(3900);
  EXPECT_EQ(IrqCount - irqs, 3900u);
  EXPECT_NEAR(double(TickCount - ticks), 400.0, 1.0);
}

// The reload has one formula with two roundings, as designed: the song's first tempo
// truncates, a tempo command rounds. At tempo 150 under the intro's rules the song starts
// at 66 units a tick and the same tempo set by F96 gives 67.
TEST_F(SeqTest, TheStartTruncatesTheReloadAndATempoCommandRoundsIt) {
  Song s;
  s.tempo = 150;
  s.At(0, 1, 0) = Fx(kSpeedTempo, 150);
  Play(s);
  EXPECT_EQ(TickReload, 66);  // 10000 / 150 = 66.7
  for (int k = 0; k < 6; k++) PlayerTick();
  EXPECT_EQ(TickReload, 66);  // row 0 has no command
  PlayerTick();               // row 1: F96
  EXPECT_EQ(CurrentRow, 1);
  EXPECT_EQ(Tempo, 150);
  EXPECT_EQ(TickReload, 67);
  // Each rule set's units, at tempos where the two roundings part.
  struct Case {
    const RuleSet* rules;
    uint16_t tempo, start, command;
  };
  for (const Case& k : {Case{&IntroRules, 150, 66, 67}, Case{&IntroRules, 125, 80, 80},
                        Case{&ProTrackerRules, 150, 6666, 6667}, Case{&Ft2Rules, 150, 1066, 1067},
                        Case{&Ft2Rules, 0, 1280, 1280}}) {
    SongRules = *k.rules;
    EXPECT_EQ(TickReloadFor(k.tempo, ReloadAt::kStart), k.start) << k.rules->Name << " " << k.tempo;
    EXPECT_EQ(TickReloadFor(k.tempo, ReloadAt::kTempoCommand), k.command)
        << k.rules->Name << " " << k.tempo;
  }
}

TEST_F(SeqTest, SpeedAndTempoCommand) {
  struct Case {
    uint8_t param;
    uint16_t speed, tempo, reload;
  };
  for (const Case& k : {Case{32, 32, 125, 80}, Case{33, 6, 33, 303}, Case{0, 0, 125, 80},
                        Case{1, 1, 125, 80}, Case{200, 6, 200, 50}}) {
    PlayerStop();
    Song s;
    s.At(0, 0, 2) = Fx(kSpeedTempo, k.param);
    LoadSong(s);
    PlayerStart();
    PlayerTick();
    EXPECT_EQ(Speed, k.speed) << int(k.param);
    EXPECT_EQ(Tempo, k.tempo) << int(k.param);
    EXPECT_EQ(TickReload, k.reload) << int(k.param);
  }
}

TEST_F(SeqTest, BiosClockKeepsItsRateWhilePlaying) {
  Song s;
  Play(s);
  AdvanceInterrupts(100);
  const uint32_t chained = ChainCount, bios = pc::BiosTickCount();
  pc::AdvanceBy(pc::kClockHz * 10);
  // 1000.15 interrupts a second, one call of the BIOS handler per 65536 / 1193 of them.
  EXPECT_NEAR(double(ChainCount - chained), 182.07, 1.0);
  EXPECT_EQ(pc::BiosTickCount() - bios, ChainCount - chained);
}

TEST_F(SeqTest, EveryInterruptEndsWithOneEndOfInterrupt) {
  Song s;
  Play(s);
  pc::TraceOn();
  const uint32_t irqs = IrqCount, chained = ChainCount;
  AdvanceInterrupts(500);
  uint32_t eois = 0;
  for (const pc::PortAccess& a : pc::Trace()) {
    if (a.op == pc::PortOp::Out8 && a.port == 0x20 && a.value == 0x20) eois++;
  }
  const uint32_t taken = IrqCount - irqs, to_bios = ChainCount - chained;
  EXPECT_GE(taken, 499u);
  EXPECT_GT(to_bios, 0u);
  // Ours on every interrupt that is not chained; the BIOS sends its own on the others.
  EXPECT_GE(eois, taken - to_bios);
  EXPECT_LE(eois, taken);
}

TEST_F(SeqTest, VolumeRefreshAfterARampRanOut) {
  SetInstrument(1, 4000, 64, 8363, true, 100, 4000);
  Song s;
  s.At(0, 0, 0) = Note(0x40, 1);
  Play(s);
  pc::TraceOn();
  AdvanceInterrupts(400);
  ASSERT_EQ(Channels[0].GusVolume, 0xFC00);
  // Note start: silence, the ramp's floor, then exactly one refresh with GusVolume.
  const std::vector<uint16_t> v0 = Written(0, kRegVolume);
  int refreshes = 0;
  for (uint16_t v : v0) refreshes += v == 0xFC00;
  EXPECT_EQ(refreshes, 1);
  // A voice whose ramp was stopped by a volume write is never refreshed.
  EXPECT_TRUE(Written(1, kRegVolume).empty());
}

TEST_F(SeqTest, StartAndStopProgramTheTimerAndTheVector) {
  const InterruptHandler bios = GetIntVec(8);
  EXPECT_EQ(OldTimerVector, bios);
  Song s;
  LoadSong(s);
  pc::TraceOn();
  PlayerStart();
  EXPECT_EQ(GetIntVec(8), &TimerIrq);
  EXPECT_EQ(TickReload, 80);
  EXPECT_EQ(TimerDivisor, 1193);
  pc::TraceClear();
  PlayerStop();
  const std::vector<pc::PortAccess> expect_timer = {{pc::PortOp::Out8, 0x43, 0x36},
                                                    {pc::PortOp::Out8, 0x40, 0xFF},
                                                    {pc::PortOp::Out8, 0x40, 0xFF}};
  ASSERT_GE(pc::Trace().size(), 3u);
  EXPECT_EQ(std::vector<pc::PortAccess>(pc::Trace().begin(), pc::Trace().begin() + 3),
            expect_timer);
  EXPECT_EQ(pc::PitDivisor(), 65535u);
  EXPECT_EQ(GetIntVec(8), bios);
  EXPECT_EQ(Playing, 0);
}

}  // namespace
