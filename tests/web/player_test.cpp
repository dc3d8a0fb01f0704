// The web page's player natively: its crc run is snowstar-play --crc's, what it plays is
// that render frame for frame, its views follow the heard moment, seeks land where asked,
// and a file that does not play gets snowstar-play's line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "host/common/crc32.h"
#include "host/web/player.h"
#include "pc/clock.h"
#include "tests/common/read_file.h"
#include "tests/common/run_command.h"
#include "web_songs.h"

namespace {

// snowstar-play's output for these arguments, without its last newline.
std::string Play(const std::string& args) {
  std::string out;
  testutil::RunCommand(std::string("'") + SNOWSTAR_PLAY + "' " + args, out);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class WebPlayer : public ::testing::Test {
 protected:
  std::string Song(const std::string& name) {
    if (name == "snowstar.mod") {
      const std::string bytes = testutil::ReadAll(SNOWSTAR_MUSIC);
      return dir_.Write(name, songfix::Bytes(bytes.begin(), bytes.end()));
    }
    return dir_.Write(name, name == "chords.s3m" ? websongs::ChordsS3m() : websongs::EnvelopeXm());
  }
  songfix::TempDir dir_;
  web::Player player_;
};

const char* const kSongs[] = {"snowstar.mod", "chords.s3m", "envelope.xm"};

TEST_F(WebPlayer, TheCrcRunIsSnowstarPlaysCrc) {
  for (const char* name : kSongs) {
    SCOPED_TRACE(name);
    const std::string path = Song(name);
    std::string error;
    ASSERT_TRUE(player_.Load(name, path, 0, true, error)) << error;
    while (player_.RunUntil(UINT64_MAX, 0)) {
    }
    const std::string line = player_.Line();
    EXPECT_EQ(line, Play("--crc '" + path + "'"));
    EXPECT_GT(std::strtoull(line.substr(line.find("frames ") + 7).c_str(), nullptr, 10),
              44100u * 3);
  }
}

// Played in the page's small steps, at 44100 Hz and at another context's rate, the frames
// are the render's.
TEST_F(WebPlayer, WhatItPlaysIsTheRender) {
  for (const char* name : kSongs) {
    const std::string path = Song(name);
    for (uint32_t rate : {44100u, 48000u}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(rate));
      std::string error;
      ASSERT_TRUE(player_.Load(name, path, rate, false, error)) << error;
      EXPECT_GT(player_.length(), 3 * pc::kClockHz);
      uint32_t crc = 0;
      uint64_t frames = 0;
      uint64_t want = 0;
      do {
        want += 2400;  // a page's animation frame at most
        player_.RunUntil(want, 0);
        crc = host::Crc32(crc, player_.data(), player_.frames() * 4);
        frames += player_.frames();
        player_.Clear();
      } while (!player_.over());
      char line[64];
      std::snprintf(line, sizeof line, "crc %08x frames %llu", crc,
                    static_cast<unsigned long long>(frames));
      EXPECT_EQ(line, Play("--rate " + std::to_string(rate) + " --crc '" + path + "'"));
    }
  }
}

// The S3M: speed 6 at 125 BPM, 0.12 s a row, 64 rows a pattern; orders 0, 1, 0.
TEST_F(WebPlayer, ViewsAndTimeFollowTheHeardFrameAndSeeksLandWhereAsked) {
  const std::string path = Song("chords.s3m");
  std::string error;
  ASSERT_TRUE(player_.Load("chords.s3m", path, 44100, false, error)) << error;
  EXPECT_EQ(player_.title(), "sixteen voices");
  EXPECT_EQ(player_.format(), "S3M");
  EXPECT_NEAR(double(player_.length()) / pc::kClockHz, 3 * 64 * 0.12, 0.05);
  player_.RunUntil(44100 + 4410, 0);
  // 0.1 s heard: the notes of row 0 just struck; one second: row 8 (0.96 s) of order 0,
  // the meters fallen (by 2 a tick), while the run is ahead of it.
  const web::ViewState& first = player_.ViewAt(4410);
  EXPECT_EQ(first.row, 0);
  int lit = 0, running = 0;
  for (int c = 0; c < 16; ++c) lit += first.level[size_t(c)] > 0;
  EXPECT_EQ(lit, 16);
  const web::ViewState& v = player_.ViewAt(44100);
  EXPECT_EQ(v.order, 0);
  EXPECT_EQ(v.row, 8);
  EXPECT_EQ(v.channels, 16);
  EXPECT_EQ(v.active_voices, 16);
  EXPECT_EQ(v.card_rate_centihz, 3858750);  // 617400 / 16 Hz
  lit = 0;
  for (int c = 0; c < 16; ++c) lit += v.level[size_t(c)] > 0;
  for (int k = 0; k < 32; ++k) running += v.voice_running[size_t(k)];
  EXPECT_EQ(lit, 0);
  EXPECT_EQ(running, 16);
  EXPECT_NEAR(double(player_.TimeAt(44100)) / pc::kClockHz, 1.0, 0.001);
  EXPECT_EQ(player_.ViewAt(44100 + 4410).row, 9);  // 1.1 s

  // Forward to 9.06 s (order 1, row 11), then back to 2.2 s (order 0, row 18).
  for (const auto& [seconds, order, row] : {std::tuple{9.06, 1, 11}, std::tuple{2.2, 0, 18}}) {
    SCOPED_TRACE(seconds);
    ASSERT_TRUE(player_.Seek(uint64_t(seconds * pc::kClockHz), error)) << error;
    const uint64_t from = player_.made();
    EXPECT_EQ(player_.frames(), 0u);
    player_.RunUntil(from + 441, 0);
    EXPECT_NEAR(double(player_.TimeAt(from)) / pc::kClockHz, seconds, 0.011);
    EXPECT_EQ(player_.ViewAt(from).order, order);
    EXPECT_EQ(player_.ViewAt(from).row, row);
  }
  // The pattern around row 16 of order 0: 16 channels of notes on rows 16 and 20.
  const std::string text = player_.PatternText(0, 16, 5, 2);
  EXPECT_EQ(text,
            " 14|... .. .. ...|... .. .. ...\n"
            " 15|... .. .. ...|... .. .. ...\n"
            ">16|E-4 01 24 ...|G-4 02 25 ...\n"
            " 17|... .. .. ...|... .. .. ...\n"
            " 18|... .. .. ...|... .. .. ...\n");
  // Past the end: the song is over.
  ASSERT_TRUE(player_.Seek(60 * pc::kClockHz, error));
  EXPECT_TRUE(player_.over());
}

TEST_F(WebPlayer, MutedChannelsAreSilentAndTheGainScales) {
  const std::string path = Song("envelope.xm");
  std::string error;
  const auto peak = [this](uint64_t until) {
    player_.Clear();
    player_.RunUntil(until, 0);
    int p = 0;
    for (size_t k = 0; k < 2 * player_.frames(); ++k)
      p = std::max(p, std::abs(int(player_.data()[k])));
    return p;
  };
  ASSERT_TRUE(player_.Load("envelope.xm", path, 44100, false, error)) << error;
  const int loud = peak(44100);
  EXPECT_GT(loud, 1000);
  player_.AdjustGain(-12);
  EXPECT_DOUBLE_EQ(player_.gain_db(), -17);
  const int quieter = peak(2 * 44100);
  EXPECT_LT(quieter, loud / 2);
  EXPECT_GT(quieter, loud / 8);
  for (int c = 0; c < 8; ++c) player_.ToggleMute(c);
  EXPECT_EQ(player_.muted(), 0xFFu);
  peak(2 * 44100 + 2000);  // the mute comes in within the pipeline's delay
  EXPECT_EQ(peak(3 * 44100), 0);
  player_.ToggleMute(3);
  EXPECT_EQ(player_.muted(), 0xF7u);
}

TEST_F(WebPlayer, AFileThatDoesNotPlayGetsSnowstarPlaysLine) {
  songfix::Bytes other(2000, 0);
  std::copy_n("IMPM", 4, other.begin());
  songfix::Bytes cut = websongs::ChordsS3m();
  cut.resize(60);
  const std::string files[] = {dir_.Write("notes.txt", songfix::Bytes(2000, 'a')),
                               dir_.Write("other.it", other), dir_.Write("cut.s3m", cut)};
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::string error;
    EXPECT_FALSE(player_.Load(path, path, 44100, false, error));
    EXPECT_EQ("snowstar-play: " + error, Play("--crc '" + path + "'"));
    EXPECT_FALSE(player_.loaded());
  }
}

}  // namespace
