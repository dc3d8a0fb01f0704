// XM loader: header, packed patterns, instruments and envelopes, samples on the card
// (delta decoding, 16-bit addressing and banks, guard frames, reductions), bad input.
#include <algorithm>
#include <cstring>

#include "pc/gf1.h"
#include "player/control.h"
#include "player/song.h"
#include "tests/songs/song_machine.h"
#include "tests/songs/xm_fixture.h"

namespace songfix {
namespace {

using namespace xmfix;
using XmLoad = SongTest;

XmSongSpec TwoPatternSong() {
  XmSongSpec s;
  s.channels = 3;
  s.AddPattern(64);
  s.AddPattern(17);
  s.orders = {1, 0, 1};
  s.restart = 1;
  s.speed = 5;
  s.tempo = 140;
  XmSample smp = RampSample(100, false);
  s.instruments.push_back(OneSampleInstrument(smp));
  return s;
}

int32_t WordAt(uint32_t byte) {
  const uint8_t* m = CardMemory();
  return int16_t(m[byte] | (m[byte + 1] << 8));
}
// Byte address of 16-bit voice address a.
uint32_t WordByte(uint32_t a) { return (a & 0xC0000) | ((a & 0x1FFFF) << 1); }

TEST_F(XmLoad, HeaderOrdersAndSettings) {
  XmSongSpec s = TwoPatternSong();
  s.linear = false;
  LoadXm(dir.Write("h.xm", WriteXm(s)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  ASSERT_EQ(ModuleLoaded, 1);
  EXPECT_EQ(SongInfo.SongFormat, kFormatXm);
  EXPECT_EQ(SongInfo.SongName[0], 10);
  EXPECT_EQ(std::memcmp(SongInfo.SongName + 1, "xm fixture", 10), 0);
  EXPECT_EQ(SongInfo.SongLength, 3);
  EXPECT_EQ(RestartPosition, 1);
  EXPECT_EQ(SongInfo.ChannelCount, 3);
  EXPECT_EQ(SongInfo.UsedChannels, 3);
  EXPECT_EQ(SongInfo.InitialSpeed, 5);
  EXPECT_EQ(SongInfo.InitialTempo, 140);
  EXPECT_EQ(SongInfo.InstrumentCount, 1);
  EXPECT_EQ(LinearFrequencies, 0);
  EXPECT_EQ(PatternCount, 2);
  EXPECT_EQ(RowsOfPattern(0), 64);
  EXPECT_EQ(RowsOfPattern(1), 17);
  EXPECT_EQ(OrderList[0], 1);
  EXPECT_EQ(OrderList[2], 1);
  for (int c = 0; c < 32; c++) EXPECT_EQ(SongInfo.Pans[c], 8);
}

TEST_F(XmLoad, TheViewsReadEachPatternsOwnRows) {
  LoadXm(dir.Write("h.xm", WriteXm(TwoPatternSong())));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  // Order 0 plays the 17-row pattern: its rows are the last the views may read.
  EXPECT_EQ(PlayerPatternRows(0), 17);
  EXPECT_EQ(PlayerPatternRows(1), 64);
  Cell cell{};
  EXPECT_TRUE(PlayerGetCell(0, 16, 2, cell));
  EXPECT_FALSE(PlayerGetCell(0, 17, 0, cell));
  EXPECT_TRUE(PlayerGetCell(1, 63, 0, cell));
}

TEST_F(XmLoad, LoadModuleKnowsTheSignature) {
  LoadModule(dir.Write("d.mod", WriteXm(TwoPatternSong())));
  EXPECT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(SongInfo.SongFormat, kFormatXm);
  EXPECT_TRUE(HasXmSignature(reinterpret_cast<const uint8_t*>("Extended Module: x"), 18));
  EXPECT_FALSE(HasXmSignature(reinterpret_cast<const uint8_t*>("Extended Module:"), 16));
}

TEST_F(XmLoad, PackedAndUnpackedCellsBecomeModelCells) {
  XmSongSpec s;
  s.channels = 2;
  s.AddPattern(1);
  s.AddPattern(256);
  s.orders = {0, 1};
  s.instruments.push_back(OneSampleInstrument(RampSample(10, false)));
  s.At(0, 0, 0) = {49, 1, 0x40, 0xA, 0x0F};   // every field: the unpacked form
  s.At(0, 0, 1) = {97, 0, 0x65, 16, 0x20};    // key off, volume slide down 5, G20
  s.At(1, 255, 0) = {96, 0, 0xF3, 33, 0x15};  // B-7, tone portamento 3, X15
  s.At(1, 10, 1) = {0, 2, 0x55, 30, 0x44};    // unknown instrument, volume byte, command
  s.At(1, 11, 1) = {0, 0, 0, 0, 0x37};        // arpeggio 37
  LoadXm(dir.Write("p.xm", WriteXm(s)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(RowsOfPattern(0), 1);
  EXPECT_EQ(RowsOfPattern(1), 256);
  const struct {
    int pattern, row, channel;
    Cell cell;
  } cases[] = {
      {0, 0, 0, {0x40, 1, 0x30, kVolumeSlide, 0x0F}},
      {0, 0, 1, {kKeyOff, kNoInstrument, 0x55, kXmGlobalVolume, 0x20}},
      {1, 255, 0, {0x7B, kNoInstrument, 0xE3, kXmExtraFinePorta, 0x15}},
      {1, 10, 1, {kNoNote, kNoInstrument, kNoVolume, kNoEffect, 0}},
      {1, 11, 1, {kNoNote, kNoInstrument, kNoVolume, kArpeggio, 0x37}},
      {1, 0, 0, {kNoNote, kNoInstrument, kNoVolume, kNoEffect, 0}},
  };
  for (const auto& c : cases) {
    const Cell& got = CellAt(uint16_t(c.pattern), c.row, c.channel);
    EXPECT_EQ(std::memcmp(&got, &c.cell, 5), 0)
        << c.pattern << ":" << c.row << ":" << c.channel << " " << int(got.Note) << " "
        << int(got.Instrument) << " " << int(got.Volume) << " " << int(got.Effect) << " "
        << int(got.Parameter);
  }
}

TEST_F(XmLoad, InstrumentsCarryMapsEnvelopesFadeoutAndVibrato) {
  XmSongSpec s = TwoPatternSong();
  XmInstrumentSpec ins;
  ins.samples = {RampSample(50, false), RampSample(60, true), RampSample(70, false)};
  for (int n = 0; n < 96; n++) ins.map[n] = uint8_t(n < 40 ? 0 : (n < 80 ? 1 : 2));
  ins.volume = {{{0, 64}, {10, 32}, {30, 48}, {40, 0}}, 1, 1, 2, 1 | 2 | 4};
  ins.pan = {{{0, 0}, {20, 64}}, 0, 0, 0, 1};
  ins.fadeout = 0x200;
  ins.vibrato_type = 2;
  ins.vibrato_sweep = 12;
  ins.vibrato_depth = 9;
  ins.vibrato_rate = 40;
  s.instruments.push_back(ins);
  LoadXm(dir.Write("i.xm", WriteXm(s)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  ASSERT_EQ(SongInfo.InstrumentCount, 2);
  const SampleInstrument& a = SampleInstruments[1];
  const SampleInstrument& b = SampleInstruments[2];
  EXPECT_EQ(a.SampleCount, 1);
  EXPECT_EQ(a.FirstSample, 0);
  EXPECT_EQ(b.SampleCount, 3);
  EXPECT_EQ(b.FirstSample, 1);
  EXPECT_EQ(SampleSlotCount, 4);
  EXPECT_EQ(b.SampleMap[39], 0);
  EXPECT_EQ(b.SampleMap[40], 1);
  EXPECT_EQ(b.SampleMap[95], 2);
  EXPECT_EQ(b.VolumeEnvelope.Points, 4);
  EXPECT_EQ(b.VolumeEnvelope.Tick[2], 30);
  EXPECT_EQ(b.VolumeEnvelope.Value[1], 32);
  EXPECT_EQ(b.VolumeEnvelope.Sustain, 1);
  EXPECT_EQ(b.VolumeEnvelope.LoopStart, 1);
  EXPECT_EQ(b.VolumeEnvelope.LoopEnd, 2);
  EXPECT_EQ(b.VolumeEnvelope.Flags, kEnvelopeOn | kEnvelopeSustain | kEnvelopeLoop);
  EXPECT_EQ(b.PanEnvelope.Points, 2);
  EXPECT_EQ(b.PanEnvelope.Flags, kEnvelopeOn);
  EXPECT_EQ(b.Fadeout, 0x200);
  EXPECT_EQ(b.VibratoType, kAutoVibratoRampDown);
  EXPECT_EQ(b.VibratoSweep, 12);
  EXPECT_EQ(b.VibratoDepth, 9);
  EXPECT_EQ(b.VibratoRate, 40);
  EXPECT_EQ(Samples[2].Bits, 16);
  EXPECT_EQ(Samples[2].Length, 60u);
}

TEST_F(XmLoad, SamplesAreDecodedOntoTheCardWithGuardFrames) {
  XmSongSpec s = TwoPatternSong();
  s.instruments.clear();
  XmSample one = RampSample(300, false);  // no loop
  XmSample fwd = RampSample(200, false);
  fwd.loop = 1;
  fwd.loop_start = 50;
  fwd.loop_length = 100;  // ends before the sample's end
  XmSample pong = RampSample(400, true);
  pong.loop = 2;
  pong.loop_start = 10;
  pong.loop_length = 390;
  pong.finetune = -16;
  pong.relative_note = 12;
  pong.volume = 40;
  pong.pan = 200;
  XmInstrumentSpec ins;
  ins.samples = {one, fwd, pong};
  s.instruments.push_back(ins);
  LoadXm(dir.Write("s.xm", WriteXm(s)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  const uint8_t* m = CardMemory();
  const SampleSlot& a = Samples[0];
  const SampleSlot& b = Samples[1];
  const SampleSlot& c = Samples[2];
  for (uint32_t i = 0; i < 300; i++) ASSERT_EQ(int8_t(m[a.Address + i]), one.frames[i]) << i;
  EXPECT_EQ(m[a.Address + 300], 0);
  EXPECT_EQ(m[a.Address + 301], 0);
  EXPECT_EQ(a.Loop, kLoopNone);
  for (uint32_t i = 0; i < 150; i++) ASSERT_EQ(int8_t(m[b.Address + i]), fwd.frames[i]) << i;
  // Behind a forward loop: its first two frames again.
  EXPECT_EQ(int8_t(m[b.Address + 150]), fwd.frames[50]);
  EXPECT_EQ(int8_t(m[b.Address + 151]), fwd.frames[51]);
  EXPECT_EQ(b.Loop, kLoopForward);
  EXPECT_EQ(b.LoopStart, 50u);
  EXPECT_EQ(b.LoopLength, 100u);
  // 16-bit: the voice's word address, the words at its translated bytes.
  EXPECT_EQ(c.Stored, kStoredWide);
  EXPECT_EQ(c.Loop, kLoopPingPong);
  EXPECT_EQ(c.Finetune, -16);
  EXPECT_EQ(c.RelativeNote, 12);
  EXPECT_EQ(c.Volume, 40);
  EXPECT_EQ(c.Pan, 200);
  for (uint32_t i = 0; i < 400; i++)
    ASSERT_EQ(WordAt(WordByte(c.Address + i)), pong.frames[i]) << i;
  // Behind a ping-pong loop: its last frame, mirrored.
  EXPECT_EQ(WordAt(WordByte(c.Address + 400)), pong.frames[399]);
  EXPECT_EQ(WordAt(WordByte(c.Address + 401)), pong.frames[399]);
}

TEST_F(XmLoad, SixteenBitSamplesStayInsideOneBankAndEightBitOnesFillTheGap) {
  XmSongSpec s = TwoPatternSong();
  s.instruments.clear();
  XmInstrumentSpec ins;
  // Two 16-bit samples of 180 KB: the second cannot follow the first inside bank 0.
  ins.samples = {RampSample(90000, true), RampSample(90000, true), RampSample(30000, false)};
  s.instruments.push_back(ins);
  LoadXm(dir.Write("b.xm", WriteXm(s)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  for (int k = 0; k < 2; k++) {
    const SampleSlot& w = Samples[k];
    ASSERT_EQ(w.Stored, kStoredWide);
    const uint32_t first = WordByte(w.Address), last = first + 2 * (90000 + 2) - 1;
    EXPECT_EQ(first >> 18, last >> 18) << k;
    EXPECT_EQ(WordAt(first + 2 * 89999), ins.samples[k].frames[89999]);
  }
  EXPECT_EQ(WordByte(Samples[1].Address), 1u << 18);
  // The 8-bit sample sits in the room bank 0 had left.
  EXPECT_LT(Samples[2].Address, 1u << 18);
  EXPECT_GE(Samples[2].Address, WordByte(Samples[0].Address) + 2 * 90002);
  EXPECT_EQ(int8_t(CardMemory()[Samples[2].Address + 29999]), ins.samples[2].frames[29999]);
  EXPECT_EQ(LoadTrim.NarrowedSamples + LoadTrim.HalvedSamples + LoadTrim.OmittedSamples, 0);
}

TEST_F(XmLoad, SongsBeyondTheCardAreReducedStepByStep) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, bool>> samples;  // frames, 16-bit
    uint16_t narrowed, halved, omitted;
    std::vector<uint8_t> shifts;
  } cases[] = {
      {"fits", {{400000, false}, {100000, true}}, 0, 0, 0, {0, 0}},
      // Words larger than a bank cannot be played as words.
      {"16-bit beyond a bank", {{200000, true}}, 1, 0, 0, {0}},
      {"16-bit as 8-bit", {{400000, true}, {300000, true}}, 2, 0, 0, {0, 0}},
      {"longest at half rate", {{700000, false}, {500000, true}}, 1, 1, 0, {1, 0}},
      {"halved again", {{2500000, false}, {100000, false}}, 0, 1, 0, {2, 0}},
      {"left out", {{9000000, false}, {1000, false}}, 0, 0, 1, {0, 0}},
  };
  for (const Case& c : cases) {
    StartMachine();
    XmSongSpec s = TwoPatternSong();
    s.instruments.clear();
    XmInstrumentSpec ins;
    for (const auto& [frames, wide] : c.samples) {
      XmSample sm;
      sm.wide = wide;
      sm.frames.assign(frames, 0);
      for (uint32_t i = 0; i < frames; i += 997)
        sm.frames[i] = int16_t(wide ? 1000 + i % 7 : 10 + i % 7);
      ins.samples.push_back(sm);
    }
    s.instruments.push_back(ins);
    LoadXm(dir.Write("r.xm", WriteXm(s)));
    ASSERT_EQ(LoadStatus, LoadResult::kLoaded) << c.what;
    EXPECT_EQ(LoadTrim.NarrowedSamples, c.narrowed) << c.what;
    EXPECT_EQ(LoadTrim.HalvedSamples, c.halved) << c.what;
    EXPECT_EQ(LoadTrim.OmittedSamples, c.omitted) << c.what;
    EXPECT_LE(SoundMemNext, SoundMemSize) << c.what;
    for (size_t k = 0; k < c.shifts.size(); k++) {
      const SampleSlot& sl = Samples[k];
      EXPECT_EQ(sl.RateShift, c.shifts[k]) << c.what << " " << k;
      if (sl.Stored & kStoredOmitted) continue;
      // Frame i of the file is stored frame i >> shift, at 8 or 16 bits.
      const uint32_t i = (c.samples[k].first > 2991u * 8 ? 2991u : 997u) << sl.RateShift;
      const int32_t want = c.samples[k].second ? 1000 + int32_t(i % 7) : 10 + int32_t(i % 7);
      const int32_t got = (sl.Stored & kStoredWide)
                              ? WordAt(WordByte(sl.Address + (i >> sl.RateShift)))
                              : int8_t(CardMemory()[sl.Address + (i >> sl.RateShift)]);
      EXPECT_EQ(got, (sl.Stored & kStoredNarrowed) ? (want >> 8) : want) << c.what << " " << k;
    }
    pc::PowerOff();
  }
}

// A valid song cut at every length loads or is refused, never reads past the end, and
// always leaves a clear status.
TEST_F(XmLoad, EveryTruncationEndsCleanly) {
  XmSongSpec s = TwoPatternSong();
  s.At(0, 3, 1) = {50, 1, 0x30, 4, 0x22};
  s.instruments.push_back(OneSampleInstrument(RampSample(64, true)));
  const Bytes full = WriteXm(s);
  for (size_t n = 0; n < full.size(); n += (n < 400 ? 1 : 7)) {
    StartMachine();
    LoadXm(dir.Write("t.xm", Bytes(full.begin(), full.begin() + long(n))));
    if (n < 60 + 276) {  // the header, order table included
      EXPECT_EQ(LoadStatus, LoadResult::kRefused) << n;
      EXPECT_EQ(ModuleLoaded, 0) << n;
    } else {
      EXPECT_EQ(LoadStatus, LoadResult::kLoaded) << n;
      EXPECT_LE(SampleSlotCount, 2) << n;
    }
    pc::PowerOff();
  }
}

// Pattern k of n: 1 + k % 5 rows, channel 0 of its last row note 1 + k % 96.
XmSongSpec ManyPatterns(int n, std::vector<uint8_t> orders) {
  XmSongSpec s;
  s.channels = 2;
  for (int k = 0; k < n; k++) {
    const int p = s.AddPattern(uint16_t(1 + k % 5));
    s.At(p, k % 5, 0) = {uint8_t(1 + k % 96), 1};
  }
  s.orders = std::move(orders);
  s.instruments.push_back(OneSampleInstrument(RampSample(100, false)));
  return s;
}

TEST_F(XmLoad, AllTwoHundredFiftySixPatternsAreKept) {
  LoadXm(dir.Write("m.xm", WriteXm(ManyPatterns(256, {0, 127, 128, 200, 254, 255}))));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(PatternCount, 256);
  EXPECT_EQ(LoadTrim.EmptyPatterns, 0);
  for (int order = 0; order < 6; order++) {
    const int k = OrderList[order];
    EXPECT_EQ(RowsOfPattern(uint8_t(k)), 1 + k % 5) << k;
    EXPECT_EQ(PlayerPatternRows(uint8_t(order)), 1 + k % 5) << k;
    ASSERT_NE(PatternStore.PatternGet(uint16_t(k)), nullptr) << k;
    Cell cell{};
    ASSERT_TRUE(PlayerGetCell(uint8_t(order), uint16_t(k % 5), 0, cell)) << k;
    EXPECT_EQ(cell.Note, ((k % 96) / 12) << 4 | (k % 96) % 12) << k;
    EXPECT_EQ(cell.Instrument, 1) << k;
    EXPECT_FALSE(PlayerGetCell(uint8_t(order), uint16_t(1 + k % 5), 0, cell))
        << k;  // past its rows
  }
  // Orders naming patterns the file lacks (here 140 of them: 140..255) play empty ones.
  StartMachine();
  LoadXm(dir.Write("e.xm", WriteXm(ManyPatterns(140, {139, 200, 140, 200}))));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(PatternCount, 140);
  EXPECT_EQ(LoadTrim.EmptyPatterns, 2);
  EXPECT_EQ(PlayerPatternRows(0), 1 + 139 % 5);
  EXPECT_EQ(PlayerPatternRows(1), 64);
  EXPECT_EQ(PatternStore.PatternGet(200), nullptr);
  Cell cell{};
  EXPECT_FALSE(PlayerGetCell(1, 0, 0, cell));
}

TEST_F(XmLoad, LyingHeadersAreRefusedOrBounded) {
  const Bytes good = WriteXm(TwoPatternSong());
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
    return b;
  };
  const struct {
    const char* what;
    Bytes file;
    uint16_t status;
  } cases[] = {
      {"33 channels", with(68, {33, 0}), 1},
      {"no channel", with(68, {0, 0}), 2},
      {"no order", with(64, {0, 0}), 2},
      {"300 patterns", with(70, {0x2C, 1}), 2},
      {"version 0103", with(58, {3, 1}), 2},
      {"header beyond the file", with(60, {0xFF, 0xFF, 0xFF, 0x7F}), 2},
      {"patterns the file lacks", with(70, {200, 0}), 0},
      {"256 patterns, most of them lacking", with(70, {0, 1}), 0},
      {"257 patterns", with(70, {1, 1}), 2},
      {"300 instruments", with(72, {0x2C, 1}), 0},
      {"order length 1000", with(64, {0xE8, 3}), 0},
  };
  for (const auto& c : cases) {
    StartMachine();
    LoadXm(dir.Write("l.xm", c.file));
    EXPECT_EQ(uint16_t(LoadStatus), c.status) << c.what;
    EXPECT_EQ(ModuleLoaded, c.status == 0 ? 1 : 0) << c.what;
    if (c.status == 0) {
      EXPECT_LE(SongInfo.InstrumentCount, 128) << c.what;
      EXPECT_LE(SongInfo.SongLength, 256) << c.what;
      EXPECT_LE(PatternCount, 256) << c.what;
      for (uint16_t i = 0; i < PatternCount; i++) {
        EXPECT_GE(RowsOfPattern(uint8_t(i)), 1) << c.what << " " << i;
        EXPECT_LE(RowsOfPattern(uint8_t(i)), 256) << c.what << " " << i;
      }
    }
    pc::PowerOff();
  }
  // A packed size and a sample length running past the end: what is there is loaded.
  XmSongSpec s = TwoPatternSong();
  Bytes b = WriteXm(s);
  const size_t pattern0 = 60 + 276;
  b[pattern0 + 7] = 0xFF;  // packed size of pattern 0: 0xFF.. beyond the file
  b[pattern0 + 8] = 0xFF;
  StartMachine();
  LoadXm(dir.Write("p.xm", b));
  EXPECT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(ModuleLoaded, 1);
  pc::PowerOff();
  Bytes c = WriteXm(s);
  c.resize(c.size() - 30);  // the sample's last 30 bytes
  StartMachine();
  LoadXm(dir.Write("c.xm", c));
  EXPECT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(LoadTrim.ShortSamples, 1);
  EXPECT_EQ(Samples[0].Length, 70u);                    // the frames the file holds
  EXPECT_EQ(CardMemory()[Samples[0].Address + 70], 0);  // silence behind them
}

}  // namespace
}  // namespace songfix
