// snowstar-play on XM songs built by the XM writer: the stored per-tick traces (with
// the envelope positions and the fadeout), --info lines, --positions and a render that
// sounds at the notes' pitch.
#include <gtest/gtest.h>

#include <cstdlib>

#include "play_harness.h"
#include "xm_fixture.h"

namespace {

using namespace playtest;
using namespace xmfix;


XmSample Square(uint32_t period, bool wide, uint8_t loop) {
  XmSample s;
  s.wide = wide;
  for (uint32_t i = 0; i < 8 * period; i++) {
    const int16_t v = int16_t((i % period) < period / 2 ? 90 : -90);
    s.frames.push_back(wide ? int16_t(v * 256) : v);
  }
  s.loop = loop;
  s.loop_start = 0;
  s.loop_length = 8 * period;
  return s;
}

// Three channels of instruments with envelopes: a volume envelope with sustain and loop
// and a fadeout after the key-off, a pan envelope, auto-vibrato; 16-bit and ping-pong
// samples; a note delay, key-off by command and envelope position.
Bytes EnvelopesXm() {
  XmSongSpec s;
  s.name = "envelopes";
  s.channels = 3;
  s.orders = {0, 1};
  s.AddPattern(32);
  s.AddPattern(16);
  XmInstrumentSpec a = OneSampleInstrument(Square(32, false, 1));
  a.volume = {{{0, 0}, {3, 64}, {8, 40}, {12, 56}, {20, 0}}, 2, 2, 3, 1 | 2 | 4};
  a.fadeout = 2000;
  XmInstrumentSpec b = OneSampleInstrument(Square(40, true, 2));
  b.pan = {{{0, 0}, {10, 64}, {20, 32}}, 0, 0, 0, 1};
  b.vibrato_type = 0;
  b.vibrato_depth = 6;
  b.vibrato_rate = 20;
  b.vibrato_sweep = 8;
  XmInstrumentSpec c = OneSampleInstrument(Square(24, false, 0));
  c.volume = {{{0, 64}, {40, 16}}, 0, 0, 0, 1};
  s.instruments = {a, b, c};
  s.At(0, 0, 0) = {XmNoteNumber(4, 0), 1};
  s.At(0, 12, 0) = {97};
  s.At(0, 0, 1) = {XmNoteNumber(3, 7), 2, 0x30};
  s.At(0, 8, 1) = {0, 0, 0, 20, 0x04};  // K04
  s.At(0, 2, 2) = {XmNoteNumber(5, 0), 3, 0, 14, 0xD2};  // note delay 2
  s.At(0, 16, 2) = {0, 0, 0, 21, 0x08};  // L08
  s.At(1, 0, 0) = {XmNoteNumber(4, 4), 1, 0, 3, 0x20};  // portamento with the instrument
  s.At(1, 4, 1) = {XmNoteNumber(4, 0), 2};
  return WriteXm(s);
}

// Four channels of the XM commands and the volume column on the Amiga table, with speed
// and tempo changes, global volume, a pattern loop and a break into a short pattern.
Bytes EffectsXm() {
  XmSongSpec s;
  s.name = "effects";
  s.channels = 4;
  s.linear = false;
  s.speed = 4;
  s.tempo = 140;
  s.orders = {0, 1, 2};
  s.restart = 2;
  s.AddPattern(24);
  s.AddPattern(10);
  s.AddPattern(4);
  s.instruments = {OneSampleInstrument(Square(32, false, 1)),
                   OneSampleInstrument(Square(20, true, 1))};
  s.At(0, 0, 0) = {XmNoteNumber(4, 0), 1, 0, 0, 0x47};  // arpeggio
  s.At(0, 4, 0) = {0, 0, 0x62, 1, 0x04};                // slide down in the column, porta up
  s.At(0, 8, 0) = {0, 0, 0xB5, 4, 0x60};                // vibrato from the column and 4xy
  s.At(0, 12, 0) = {0, 0, 0, 33, 0x23};                 // X23
  s.At(0, 0, 1) = {XmNoteNumber(3, 0), 2, 0xC4, 25, 0x30};  // pan 0x40, pan slide right
  s.At(0, 6, 1) = {0, 0, 0, 27, 0x82};                      // R82
  s.At(0, 12, 1) = {0, 0, 0, 29, 0x21};                     // T21
  s.At(0, 0, 2) = {XmNoteNumber(5, 0), 1, 0x20, 7, 0x48};   // tremolo
  s.At(0, 6, 2) = {0, 0, 0, 16, 0x20};                      // G20
  s.At(0, 10, 2) = {0, 0, 0, 17, 0x10};                     // H10
  s.At(0, 4, 3) = {XmNoteNumber(4, 9), 2, 0, 14, 0x60};     // E60
  s.At(0, 7, 3) = {0, 0, 0, 14, 0x61};                      // E61: once more
  s.At(0, 16, 3) = {0, 0, 0, 15, 0x03};                     // speed 3
  s.At(0, 18, 3) = {0, 0, 0, 15, 0x9A};                     // tempo 154
  s.At(0, 20, 3) = {0, 0, 0, 13, 0x05};                     // break to row 5
  s.At(1, 9, 0) = {0, 0, 0, 14, 0xE1};                      // pattern delay
  s.At(2, 3, 0) = {0, 0, 0, 11, 0x01};                      // back to order 1: the end
  return WriteXm(s);
}

TEST_F(PlayTest, XmTracesMatchTheStoredOnes) {
  const std::pair<std::string, Bytes> songs[] = {{"xm_envelopes", EnvelopesXm()},
                                                 {"xm_effects", EffectsXm()}};
  for (const auto& [name, bytes] : songs) {
    const Outcome o = Run("--trace " + dir.Write(name + ".xm", bytes));
    ASSERT_EQ(o.code, 0) << name << ": " << o.err;
    ASSERT_GT(Lines(o.out).size(), 100u) << name;
    // Each channel's columns end in the two envelope positions and the fadeout.
    const std::string first = Lines(o.out)[0];
    EXPECT_EQ(std::count(first.begin(), first.end(), '|'), name == "xm_effects" ? 4 : 3);
    CheckTrace(name, o.out);
  }
}

// An XM plays by FastTracker 2's rules under either profile: one stored render each.
TEST_F(PlayTest, XmRendersMatchTheStoredOnesUnderEitherProfile) {
  const std::pair<std::string, Bytes> songs[] = {{"xm_envelopes", EnvelopesXm()},
                                                 {"xm_effects", EffectsXm()}};
  for (const auto& [name, bytes] : songs) {
    const std::string song = dir.Write(name + ".xm", bytes);
    std::string renders[2];
    for (const int k : {0, 1}) {
      const std::string profile = k == 0 ? "intro" : "tracker";
      const std::string wav = dir.path + "/" + name + "." + profile + ".wav";
      dir.files.push_back(wav);
      const Outcome o = Run("--profile " + profile + " -o " + wav + " " + song);
      ASSERT_EQ(o.code, 0) << name << ": " << o.err;
      const Wav w = ReadWav(wav);
      EXPECT_TRUE(std::any_of(w.samples.begin(), w.samples.end(), [](int16_t v) { return v != 0; }))
          << name << " " << profile << ": silence";
      renders[k] = ReadAll(wav);
    }
    EXPECT_EQ(renders[0], renders[1]) << name << ": the profile changed an XM";
    CheckRender(name, renders[1]);
  }
}

TEST_F(PlayTest, XmInfoListsInstrumentsSamplesAndEnvelopes) {
  const Outcome o = Run("--info " + dir.Write("e.xm", EnvelopesXm()));
  ASSERT_EQ(o.code, 0) << o.err;
  for (const char* line :
       {"format: XM (linear)", "channels: 3", "instruments: 3", "card memory: ",
        "instrument 1: 'instrument', 1 sample, fadeout 2000",
        "instrument 1 volume envelope: 0:0 3:64 8:40 12:56 20:0, sustain at point 2, loop points 2-3",
        "instrument 2: 'instrument', 1 sample, fadeout 0, auto-vibrato sine depth 6 rate 20 sweep 8",
        "instrument 2 pan envelope: 0:0 10:64 20:32",
        "sample 2.1: 'sample', 320 frames 16-bit, ping-pong loop 0+320, volume 64, pan 128",
        "sample 3.1: 'sample', 192 frames 8-bit, volume 64"}) {
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
  }
}

TEST_F(PlayTest, XmPositionsFollowRowsOfEveryLengthAndTheRestart) {
  const Outcome o = Run("--positions --loops 2 " + dir.Write("f.xm", EffectsXm()));
  ASSERT_EQ(o.code, 0) << o.err;
  const std::vector<std::string> lines = Lines(o.out);
  ASSERT_GT(lines.size(), 40u);
  // Row 0 plays at once, with the first interrupt, as in the tracker.
  EXPECT_EQ(lines[0], "0.001 0 0");
  // Order 2's pattern has 4 rows; its row 3 jumps back to order 1 (the restart is 2).
  bool short_pattern = false, back = false;
  for (size_t k = 1; k < lines.size(); k++) {
    if (lines[k].find(" 2 3") != std::string::npos) short_pattern = true;
    if (lines[k - 1].find(" 2 3") != std::string::npos && lines[k].find(" 1 0") != std::string::npos)
      back = true;
    EXPECT_EQ(lines[k].find(" 2 4"), std::string::npos) << lines[k];
  }
  EXPECT_TRUE(short_pattern);
  EXPECT_TRUE(back);
}

TEST_F(PlayTest, XmRendersItsNotesAtTheirPitch) {
  // A 16-bit square of 32 frames a cycle, 256 frames, at C-4 (8363 frames a second):
  // looped forwards, 261.3 cycles a second; back and forth (255 frames each way, the
  // turns meeting in one long half-cycle), 15 cycles every 510 frames.
  const struct {
    uint8_t loop;
    double crossings;
  } cases[] = {{1, 8363.0 / 32}, {2, 8363.0 * 15 / 510}};
  for (const auto& c : cases) {
    XmSongSpec s;
    s.channels = 1;
    s.AddPattern(64);
    s.instruments = {OneSampleInstrument(Square(32, true, c.loop))};
    s.At(0, 0, 0) = {XmNoteNumber(4, 0), 1};
    const std::string out = dir.path + "/x.wav";
    const Outcome o = Run("--seconds 2 -o " + out + " " + dir.Write("p.xm", WriteXm(s)));
    ASSERT_EQ(o.code, 0) << o.err;
    const Wav w = ReadWav(out);
    ASSERT_EQ(w.rate, 44100u);
    EXPECT_GT(Rms(w, 4410), 1000.0) << int(c.loop);
    EXPECT_NEAR(CrossingsPerSecond(w, 4410, 80000), c.crossings, 1.5) << int(c.loop);
  }
}

}  // namespace

namespace {

TEST_F(PlayTest, XmSamplesBeyondTheCardAreReducedAndSaidSo) {
  // Six 16-bit samples of 200 KB: 1.2 MB as words, 600 KB as bytes.
  XmSongSpec s;
  s.channels = 1;
  s.AddPattern(8);
  XmInstrumentSpec ins;
  for (int k = 0; k < 6; k++) ins.samples.push_back(RampSample(100000, true));
  s.instruments = {ins};
  s.At(0, 0, 0) = {XmNoteNumber(4, 0), 1};
  const Outcome o = Run("--info " + dir.Write("big.xm", WriteXm(s)));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.err.find("6 16-bit samples stored as 8-bit"), std::string::npos) << o.err;
  EXPECT_EQ(Lines(o.err).size(), 1u) << o.err;
  EXPECT_NE(o.out.find("reduced to fit: 6 16-bit samples stored as 8-bit"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("sample 1.6: 'sample', 100000 frames 16-bit, volume 64, pan 128, finetune 0, "
                       "relative note 0; stored as 8-bit"),
            std::string::npos)
      << o.out;
}

}  // namespace
