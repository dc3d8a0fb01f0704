// snowstar-play --trace on the intro's module and on songs built here, diffed against the
// stored traces in tests/play/traces. A difference names the tick and what changed.
// Regenerate them with SNOWSTAR_UPDATE_TRACE=1 after an intended change.
#include <gtest/gtest.h>

#include <cstdlib>

#include "play_harness.h"
#include "player/effects.h"

namespace {

using namespace playtest;
using songfix::Bytes;

// Four channels of MOD effects on two instruments: arpeggio, slides up and down, tone
// portamento, vibrato, volume slides, retrigger, note cut and delay, a speed change.
Bytes EffectsMod() {
  songfix::ModSong s = OneNoteSong();
  s.title = "effects";
  songfix::ModSample saw;
  saw.name = "saw";
  for (int k = 0; k < 64; k++) saw.data.push_back(uint8_t(k * 4 - 128));
  saw.volume = 48;
  saw.finetune = 3;
  saw.loop_start_words = 0;
  saw.loop_length_words = 32;
  s.samples.push_back(saw);
  songfix::ModPattern& p = s.patterns[0];
  p.at(0, 0) = {428, 1, 0x0, 0x37};  // arpeggio
  for (int r = 1; r < 8; r++) p.at(r, 0) = {0, 0, 0x0, 0x37};
  p.at(0, 1) = {320, 2, 0x1, 0x03};  // slide up
  p.at(4, 1) = {0, 0, 0x2, 0x05};    // slide down
  p.at(0, 2) = {214, 1, 0x4, 0x48};  // vibrato
  for (int r = 1; r < 12; r++) p.at(r, 2) = {0, 0, 0x4, 0x00};
  p.at(0, 3) = {170, 2, 0xA, 0x02};  // volume slide down
  p.at(8, 3) = {0, 0, 0xA, 0x30};    // and up
  p.at(16, 0) = {570, 1, 0, 0};
  p.at(18, 0) = {428, 0, 0x3, 0x08};  // tone portamento to the new note
  for (int r = 19; r < 24; r++) p.at(r, 0) = {0, 0, 0x3, 0x00};
  p.at(24, 1) = {285, 2, 0xE, 0x93};  // retrigger every 3 ticks
  p.at(28, 2) = {254, 1, 0xE, 0xC2};  // note cut at tick 2
  p.at(32, 3) = {226, 2, 0xE, 0xD3};  // note delay to tick 3
  p.at(36, 0) = {0, 0, 0xC, 0x20};    // volume 32
  p.at(40, 1) = {0, 0, 0xF, 0x03};    // speed 3
  p.at(48, 2) = {0, 0, 0xF, 0x96};    // tempo 150
  return songfix::BuildMod(s);
}

// Eight S3M channels with the flow commands: speed and tempo, a pattern loop, a break
// into the second pattern, global volume, and the volume column.
Bytes FlowS3m() {
  songfix::S3mSong s;
  s.title = "flow";
  for (int c = 0; c < 8; c++) s.channel_settings[size_t(c)] = uint8_t(c % 2 ? 8 + c / 2 : c / 2);
  s.samples.push_back(LoopedSquareS3mSample(64, 0xC0, 0x40));
  s.orders = {0, 1, 255};
  s.patterns.resize(2);
  auto& a = s.patterns[0].entries;
  a.push_back({0, 0, 0x40, 1, -1, S3mCommand('A'), 4});      // A04
  a.push_back({0, 1, 0x44, 1, 40, S3mCommand('T'), 150});    // T150, volume 40
  a.push_back({2, 2, 0x47, 1, -1, S3mCommand('S'), 0xB0});   // SB0: loop start
  a.push_back({3, 3, 0x50, 1, 20, S3mCommand('D'), 0x0F});   // D0F
  a.push_back({5, 2, -1, 0, -1, S3mCommand('S'), 0xB2});     // SB2: twice more
  a.push_back({8, 4, 0x37, 1, -1, S3mCommand('H'), 0x46});   // H46 vibrato
  a.push_back({10, 5, 0x42, 1, 64, S3mCommand('V'), 0x20});  // V20 global volume
  a.push_back({12, 6, 0x30, 1, -1, S3mCommand('F'), 0x10});  // F10 slide up
  a.push_back({14, 7, 0x60, 1, -1, S3mCommand('Q'), 0x02});  // Q02 retrigger
  a.push_back({16, 0, -1, 0, -1, S3mCommand('C'), 0x10});    // C10: break to row 10 of order 1
  auto& b = s.patterns[1].entries;
  b.push_back({10, 0, 0x45, 1, 30, S3mCommand('J'), 0x47});  // J47 arpeggio
  b.push_back({20, 1, 0x40, 1, -1, S3mCommand('G'), 0x20});  // G20 tone portamento
  b.push_back({30, 2, 254, 0, -1, -1, 0});                   // key off
  return songfix::BuildS3m(s);
}

struct Song {
  std::string name, path;
};

std::vector<Song> StoredSongs(songfix::TempDir& dir) {
  return {
      {"intro", std::string(SNOWSTAR_BINARY_DIR) + "/assets/snowstar.mod"},
      {"effects", dir.Write("effects.mod", EffectsMod())},
      {"flow", dir.Write("flow.s3m", FlowS3m())},
  };
}

TEST_F(PlayTest, TracesMatchTheStoredOnes) {
  const std::vector<Song> songs = StoredSongs(dir);
  // The intro's rules under the songs' own names; the trackers' rules as NAME.tracker.
  for (const Song& s : songs) {
    const Outcome o = Run("--profile intro --trace " + s.path);
    ASSERT_EQ(o.code, 0) << s.name << ": " << o.err;
    ASSERT_GT(Lines(o.out).size(), 100u) << s.name;
    CheckTrace(s.name, o.out);
    const Outcome t = Run("--trace " + s.path);
    ASSERT_EQ(t.code, 0) << s.name << ": " << t.err;
    ASSERT_GT(Lines(t.out).size(), 100u) << s.name;
    EXPECT_NE(t.out, o.out) << s.name << ": the two rule sets play it alike";
    CheckTrace(s.name + ".tracker", t.out);
  }
}

// The sound of each song under each rule set, byte for byte: the stored CRC of its render.
TEST_F(PlayTest, RendersMatchTheStoredOnesUnderEachRuleSet) {
  for (const Song& s : StoredSongs(dir)) {
    std::string renders[2];
    for (const int k : {0, 1}) {
      const std::string profile = k == 0 ? "intro" : "tracker";
      const std::string wav = dir.path + "/" + s.name + "." + profile + ".wav";
      dir.files.push_back(wav);
      const Outcome o = Run("--profile " + profile + " -o " + wav + " " + s.path);
      ASSERT_EQ(o.code, 0) << s.name << ": " << o.err;
      const Wav w = ReadWav(wav);
      ASSERT_GT(w.samples.size(), 44100u) << s.name << ": under a second";
      EXPECT_TRUE(std::any_of(w.samples.begin(), w.samples.end(), [](int16_t v) { return v != 0; }))
          << s.name << " " << profile << ": silence";
      renders[k] = ReadAll(wav);
      CheckRender(k == 0 ? s.name : s.name + ".tracker", renders[k]);
    }
    EXPECT_NE(renders[0], renders[1]) << s.name << ": the two rule sets sound alike";
  }
}

}  // namespace
