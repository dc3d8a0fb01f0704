// snowstar-play at the ends of samples: one played once falls silent under the trackers'
// rules whatever frame the card stopped on; a loop of one frame holds it.
#include <gtest/gtest.h>

#include "play_harness.h"
#include "xm_fixture.h"

namespace {

using namespace playtest;

// Peak of the left and right samples from frame `from` on.
int PeakFrom(const Wav& w, size_t from) {
  int peak = 0;
  for (size_t i = 2 * from; i < w.samples.size(); i++)
    peak = std::max(peak, std::abs(int(w.samples[i])));
  return peak;
}

TEST_F(PlayTest, AOneShotSampleThatEndsLeavesSilenceInEveryFormat) {
  // 1000 frames of a constant +64 (half of the 8-bit range), played once at a high note:
  // the card passes its end in a few milliseconds, stepping more than a frame at a time,
  // and stops on a frame of the sample. Nothing else plays for the rest of the pattern.
  constexpr int kFrames = 1000;
  songfix::ModSong mod;
  mod.patterns.emplace_back(4);
  mod.patterns[0].at(0, 0) = {113, 1, 0, 0};  // B-3, the highest ProTracker note
  songfix::ModSample ms;
  ms.data.assign(kFrames, 0x40);
  ms.volume = 64;
  mod.samples.push_back(ms);

  songfix::S3mSong s3m;
  s3m.patterns.emplace_back();
  s3m.patterns[0].entries.push_back({0, 0, 0x70, 1, 64, -1, 0});  // C-7
  songfix::S3mSample ss;
  ss.data.assign(kFrames, 0xC0);
  s3m.samples.push_back(ss);

  xmfix::XmSongSpec xm;
  xm.channels = 4;
  xm.AddPattern(64);
  xmfix::XmSample xs;
  xs.frames.assign(kFrames, 64);
  xm.instruments = {xmfix::OneSampleInstrument(xs)};
  xm.At(0, 0, 0) = {xmfix::XmNoteNumber(7, 11), 1};  // B-7: near three frames a step

  const std::pair<std::string, Bytes> songs[] = {{"end.mod", songfix::BuildMod(mod)},
                                                 {"end.s3m", songfix::BuildS3m(s3m)},
                                                 {"end.xm", xmfix::WriteXm(xm)}};
  for (const auto& [name, bytes] : songs) {
    const std::string wav = dir.path + "/" + name + ".wav";
    const Outcome o = Run("--seconds 2 -o " + wav + " " + dir.Write(name, bytes));
    ASSERT_EQ(o.code, 0) << name << ": " << o.err;
    const Wav w = ReadWav(wav);
    ASSERT_EQ(w.rate, 44100u) << name;
    ASSERT_GT(w.samples.size(), 2u * 44100) << name;
    EXPECT_GT(Peak(w), 2000) << name << ": the note sounds";
    // From a tenth of a second on the voice has ended and faded out.
    EXPECT_LT(PeakFrom(w, 4410), 16) << name;
  }
}

}  // namespace

namespace {

TEST_F(PlayTest, AnXmLoopOfOneFrameHoldsItsValueBackAndForthAsForwards) {
  // 64 frames rising to +100, then a loop of the last frame alone: the note holds +100.
  // Loops of two frames alternate between their values, as the trackers play them.
  const struct {
    uint8_t loop;
    uint32_t length;
    bool constant;
  } cases[] = {{2, 1, true}, {1, 1, true}, {2, 2, false}, {1, 2, false}};
  for (const auto& c : cases) {
    xmfix::XmSample smp;
    for (int i = 0; i < 64; i++) smp.frames.push_back(int16_t(i * 100 / 63));
    if (c.length == 2) smp.frames[62] = -100;
    smp.loop = c.loop;
    smp.loop_start = 64 - c.length;
    smp.loop_length = c.length;
    xmfix::XmSongSpec s;
    s.channels = 1;
    s.AddPattern(64);
    s.instruments = {xmfix::OneSampleInstrument(smp)};
    s.At(0, 0, 0) = {xmfix::XmNoteNumber(5, 0), 1};
    const std::string wav = dir.path + "/hold.wav";
    const Outcome o = Run("--seconds 1 -o " + wav + " " + dir.Write("hold.xm", xmfix::WriteXm(s)));
    ASSERT_EQ(o.code, 0) << o.err;
    const Wav w = ReadWav(wav);
    ASSERT_GT(w.samples.size(), 2u * 40000);
    int low = 32767, high = -32768;
    for (size_t f = 4410; f < w.samples.size() / 2; f++) {
      low = std::min(low, int(w.samples[2 * f]));
      high = std::max(high, int(w.samples[2 * f]));
    }
    const std::string what =
        (c.loop == 2 ? "ping-pong loop of " : "forward loop of ") + std::to_string(c.length);
    EXPECT_GT(std::abs(high), 2000) << what << ": the note sounds";
    if (c.constant) {
      EXPECT_LT(high - low, 16) << what;
    } else {
      EXPECT_GT(high - low, 4000) << what;
    }
  }
}

}  // namespace
