// snowstar-play on IT songs built by the IT writer: the stored per-tick traces (with the
// envelope positions, the fadeout and the background notes), --info lines, a render at
// the notes' pitch, the reduction beyond the card's memory said in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "it_fixture.h"
#include "play_harness.h"

namespace {

using namespace playtest;
using namespace itfix;

constexpr uint8_t L(char c) { return uint8_t(c - 'A' + 1); }
// The volume column's ranges and the instruments' note actions, as the file spells them.
constexpr int16_t kItVolFineUp = 65, kItVolSlideUp = 85, kItVolPitchUp = 115, kItVolPan = 128,
                  kItVolVibrato = 203;
constexpr uint8_t kNnaContinue = 1, kNnaNoteOff = 2, kNnaNoteFade = 3;
constexpr uint8_t kDupNote = 1, kDupActionNoteOff = 1, kDupActionNoteFade = 2;

ItSampleSpec Square(uint32_t period, bool wide) {
  ItSampleSpec s;
  s.wide = wide;
  for (uint32_t i = 0; i < 8 * period; i++) {
    const int16_t v = int16_t((i % period) < period / 2 ? 90 : -90);
    s.frames.push_back(wide ? int16_t(v * 256) : v);
  }
  s.loop = true;
  s.loop_start = 0;
  s.loop_end = 8 * period;
  return s;
}

// Four channels of commands and the volume column on two samples: slides, portamento,
// vibrato, tremolo, arpeggio, retrigger, tremor, channel and global volume, pan slides,
// panbrello, tempo slides, a note delay and cut, a break and a loop.
Bytes EffectsIt() {
  ItSongSpec s;
  s.name = "it effects";
  s.channels = 4;
  s.AddPattern(48);
  s.AddPattern(16);
  s.orders = {0, 254, 1};
  s.samples = {Square(32, false), Square(64, true)};
  s.samples[1].coding = Coding::It215;
  s.instruments = {PlainInstrument(1), PlainInstrument(2)};
  auto at = [&](int p, int r, int c) -> ItCell& { return s.At(p, r, c); };
  at(0, 0, 0) = {60, 1, -1, L('F'), 0x04};
  at(0, 4, 0) = {-1, 0, -1, L('E'), 0xF2};
  at(0, 6, 0) = {67, 1, -1, L('G'), 0x08};
  for (int r = 7; r < 12; r++) at(0, r, 0) = {-1, 0, -1, L('G'), 0x00};
  at(0, 12, 0) = {-1, 0, -1, L('H'), 0x46};
  at(0, 14, 0) = {-1, 0, -1, L('K'), 0x02};
  at(0, 0, 1) = {48, 2, 40, L('R'), 0x44};
  at(0, 4, 1) = {-1, 0, -1, L('J'), 0x37};
  at(0, 8, 1) = {-1, 0, int16_t(kItVolSlideUp + 3), L('Q'), 0x83};
  at(0, 12, 1) = {-1, 0, -1, L('I'), 0x21};
  at(0, 16, 1) = {-1, 0, int16_t(kItVolPan + 8), L('M'), 0x20};
  at(0, 18, 1) = {-1, 0, -1, L('N'), 0x03};
  at(0, 0, 2) = {72, 1, -1, L('X'), 0x40};
  at(0, 4, 2) = {-1, 0, -1, L('P'), 0x04};
  at(0, 8, 2) = {-1, 0, -1, L('Y'), 0x48};
  at(0, 12, 2) = {-1, 0, int16_t(kItVolPitchUp + 2), 0, 0};
  at(0, 14, 2) = {-1, 0, int16_t(kItVolVibrato + 5), 0, 0};
  at(0, 20, 2) = {55, 2, -1, L('S'), 0xD2};  // delayed to tick 2
  at(0, 22, 2) = {-1, 0, -1, L('S'), 0xC3};  // cut at tick 3
  at(0, 0, 3) = {-1, 0, -1, L('T'), 0x12};
  at(0, 4, 3) = {-1, 0, -1, L('W'), 0x04};
  at(0, 10, 3) = {-1, 0, -1, L('V'), 0x60};
  at(0, 16, 3) = {-1, 0, -1, L('A'), 0x03};
  at(0, 24, 3) = {-1, 0, -1, L('S'), 0xB0};
  at(0, 26, 3) = {-1, 0, -1, L('S'), 0xB1};
  at(0, 30, 3) = {-1, 0, -1, L('C'), 0x04};  // row 4 of the pattern after the marker
  at(1, 4, 0) = {64, 1, int16_t(kItVolFineUp + 2), L('D'), 0x0F};
  at(1, 8, 1) = {255, 0, -1, 0, 0};
  return WriteIt(s);
}

// Three channels of instruments with envelopes and new note actions: notes that go on
// in the background (continue, note off, note fade), a duplicate cut, a sustain loop
// released, a pitch envelope, a pan envelope, pitch-pan separation and the fadeout.
Bytes VoicesIt() {
  ItSongSpec s;
  s.name = "it voices";
  s.channels = 3;
  s.AddPattern(40);
  s.samples = {Square(32, false), Square(48, true)};
  s.samples[0].sustain = true;
  s.samples[0].sustain_start = 0;
  s.samples[0].sustain_end = 64;
  ItInstrumentSpec a = PlainInstrument(1);
  a.nna = kNnaContinue;
  a.volume = {1 | 2 | 4, {{0, 0}, {64, 3}, {40, 9}, {56, 14}, {0, 30}}, 2, 3, 1, 1};
  a.fadeout = 128;
  ItInstrumentSpec b = PlainInstrument(2);
  b.nna = kNnaNoteOff;
  b.dct = kDupNote;
  b.dca = kDupActionNoteFade;
  b.fadeout = 256;
  b.pan_env = {1, {{-32, 0}, {32, 10}, {0, 20}}, 0, 0, 0, 0};
  b.pitch = {1, {{0, 0}, {8, 6}, {-8, 12}, {0, 18}}, 0, 0, 0, 0};
  b.pps = 16;
  b.ppc = 60;
  ItInstrumentSpec c = PlainInstrument(2);
  c.nna = kNnaNoteFade;
  c.fadeout = 64;
  s.instruments = {a, b, c};
  for (int r = 0; r < 24; r += 4) s.At(0, r, 0) = {int16_t(60 + r / 4), 1, -1, 0, 0};
  s.At(0, 26, 0) = {255, 0, -1, 0, 0};
  for (int r = 0; r < 24; r += 6) s.At(0, r, 1) = {int16_t(r % 12 == 0 ? 48 : 72), 2, -1, 0, 0};
  s.At(0, 2, 2) = {67, 3, -1, 0, 0};
  s.At(0, 10, 2) = {69, 3, -1, L('S'), 0x74};  // this note continues when the next comes
  s.At(0, 14, 2) = {71, 3, -1, 0, 0};
  s.At(0, 20, 2) = {-1, 0, -1, L('S'), 0x72};  // the past notes fade
  s.At(0, 30, 2) = {200, 0, -1, 0, 0};         // note fade
  return WriteIt(s);
}

TEST_F(PlayTest, ItTracesMatchTheStoredOnes) {
  const std::pair<std::string, Bytes> songs[] = {{"it_effects", EffectsIt()},
                                                 {"it_voices", VoicesIt()}};
  for (const auto& [name, bytes] : songs) {
    const Outcome o = Run("--trace " + dir.Write(name + ".it", bytes));
    ASSERT_EQ(o.code, 0) << name << ": " << o.err;
    ASSERT_GT(Lines(o.out).size(), 100u) << name;
    // Each line ends in the background notes after "||".
    EXPECT_NE(Lines(o.out)[0].find(" ||"), std::string::npos);
    CheckTrace(name, o.out);
  }
  // The voices' song has notes in the background at some tick.
  const Outcome v = Run("--trace " + dir.Write("v.it", VoicesIt()));
  size_t with_background = 0;
  for (const std::string& line : Lines(v.out)) {
    with_background += line.back() != '|';
  }
  EXPECT_GT(with_background, 50u);
}

// The background notes after "||" in a trace line.
size_t BackgroundNotes(const std::string& line) {
  const size_t at = line.find(" ||");
  if (at == std::string::npos) return 0;
  return size_t(std::count(line.begin() + long(at), line.end(), ' ')) - 1;
}

TEST_F(PlayTest, MaxVoicesLimitsTheNotesSoundingAtOnce) {
  const std::string song = dir.Write("v.it", VoicesIt());
  size_t most_default = 0, most_limited = 0;
  for (const std::string& line : Lines(Run("--trace " + song).out)) {
    most_default = std::max(most_default, BackgroundNotes(line));
  }
  const Outcome o = Run("--trace --max-voices 4 " + song);
  ASSERT_EQ(o.code, 0) << o.err;
  for (const std::string& line : Lines(o.out))
    most_limited = std::max(most_limited, BackgroundNotes(line));
  EXPECT_GT(most_default, 4u);
  // Four voices, at least one of them a channel's own note.
  EXPECT_LE(most_limited, 3u);
  EXPECT_GT(most_limited, 0u);
  EXPECT_EQ(Run("--max-voices 33 " + song).code, 1);
}

TEST_F(PlayTest, ItInfoListsInstrumentsSamplesFiltersAndTheMessage) {
  ItSongSpec s;
  s.channels = 2;
  s.AddPattern(8);
  s.samples = {Square(32, false)};
  s.samples[0].coding = Coding::It214;
  ItInstrumentSpec ins = PlainInstrument(1);
  ins.name = "lead";
  ins.nna = kNnaNoteFade;
  ins.dct = kDupNote;
  ins.dca = kDupActionNoteOff;
  ins.fadeout = 300;
  ins.ifc = 0x80 | 40;
  ins.volume = {1 | 4, {{0, 0}, {64, 4}, {0, 10}}, 0, 0, 1, 1};
  s.instruments = {ins};
  s.At(0, 0, 0) = {60, 1, -1, L('Z'), 0x20};
  s.message = "hello\rworld";
  const Outcome o = Run("--info " + dir.Write("i.it", WriteIt(s)));
  ASSERT_EQ(o.code, 0) << o.err;
  for (const char* line : {"format: IT 2.14 (instruments, linear)", "channels: 1", "instruments: 1",
                           "left out (the card has no filter): 1 instruments with a resonant "
                           "filter, 1 MIDI macro commands (Z)",
                           "instrument 1: 'lead', new note note fade, duplicate note note off, "
                           "fadeout 300, volume 128; its filter is not played",
                           "instrument 1 volume envelope: 0:0 4:64 10:0, sustain loop points 1-1",
                           "sample 1: 'sample', 256 frames 8-bit compressed, loop 0+256, C5 8363 "
                           "Hz, volume 64, global 64",
                           "message:\n  hello\n  world"}) {
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
  }
}

TEST_F(PlayTest, ItRendersItsNotesAtTheirPitch) {
  // A square of 32 frames a cycle at C-5 with C5 speeds 8363 and 22050; an octave down.
  const struct {
    uint32_t c5;
    int16_t note;
    double crossings;
  } cases[] = {{8363, 60, 8363.0 / 32}, {22050, 60, 22050.0 / 32}, {8363, 48, 8363.0 / 64}};
  for (const auto& c : cases) {
    ItSongSpec s;
    s.channels = 1;
    s.AddPattern(64);
    s.samples = {Square(32, true)};
    s.samples[0].c5speed = c.c5;
    s.instruments = {PlainInstrument(1)};
    s.At(0, 0, 0) = {c.note, 1, -1, 0, 0};
    const std::string out = dir.path + "/x.wav";
    const Outcome o = Run("--seconds 2 -o " + out + " " + dir.Write("p.it", WriteIt(s)));
    ASSERT_EQ(o.code, 0) << o.err;
    const Wav w = ReadWav(out);
    EXPECT_GT(Rms(w, 4410), 1000.0) << c.c5;
    EXPECT_NEAR(CrossingsPerSecond(w, 4410, 80000), c.crossings, 1.5) << c.c5 << " " << c.note;
  }
}

// The order list's marks: 254 is passed over, 255 ends the song; --seek and --start find
// their rows in an IT song as in the others.
TEST_F(PlayTest, ItPositionsPassOverMarksAndSeekFindsTheirRows) {
  const std::string song = dir.Write("e.it", EffectsIt());
  const Outcome o = Run("--positions " + song);
  ASSERT_EQ(o.code, 0) << o.err;
  const std::vector<std::string> lines = Lines(o.out);
  ASSERT_GT(lines.size(), 30u);
  EXPECT_EQ(lines[0], "0.000 0 0");  // row 0 at once, as under the trackers' rules
  bool order1 = false, order2_row4 = false;
  for (const std::string& l : lines) {
    order1 = order1 || l.find(" 1 ") != std::string::npos;
    order2_row4 = order2_row4 || l.rfind(" 2 4") == l.size() - 4;
  }
  EXPECT_FALSE(order1);      // the marker's position plays nothing
  EXPECT_TRUE(order2_row4);  // C04 lands on row 4 of the pattern after the marker
  const Outcome s = Run("--positions --start 2 " + song);
  ASSERT_EQ(s.code, 0) << s.err;
  EXPECT_EQ(Lines(s.out)[0], "0.000 2 0");
  const std::string wav = dir.path + "/s.wav";
  const Outcome k = Run("--seek 2 --seconds 1 -o " + wav + " " + song);
  ASSERT_EQ(k.code, 0) << k.err;
  EXPECT_GT(Rms(ReadWav(wav), 4410), 100.0);
}

TEST_F(PlayTest, ItSamplesBeyondTheCardAreReducedAndSaidSo) {
  ItSongSpec s;
  s.channels = 1;
  s.AddPattern(8);
  for (int k = 0; k < 6; k++) {
    ItSampleSpec smp = WaveSample(100000, true);
    smp.coding = k % 2 ? Coding::It214 : Coding::Signed;
    s.samples.push_back(smp);
  }
  s.instruments = {PlainInstrument(1)};
  s.At(0, 0, 0) = {60, 1, -1, 0, 0};
  const Outcome o = Run("--info " + dir.Write("big.it", WriteIt(s)));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.err.find("6 16-bit samples stored as 8-bit"), std::string::npos) << o.err;
  EXPECT_EQ(Lines(o.err).size(), 1u) << o.err;
  EXPECT_NE(o.out.find("reduced to fit: 6 16-bit samples stored as 8-bit"), std::string::npos)
      << o.out;
}

}  // namespace
