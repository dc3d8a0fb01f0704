// snowstar-play's command-line contract, run as a process on modules built in code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "play_harness.h"
#include "playback/module.h"
#include "player/song.h"

namespace {

using namespace playtest;
using songfix::Bytes;

TEST_F(PlayTest, HelpAndVersion) {
  Outcome h = Run("--help");
  EXPECT_EQ(h.code, 0);
  EXPECT_NE(h.out.find("Usage: snowstar-play"), std::string::npos);
  EXPECT_NE(h.out.find("TICK ORDER ROW TICKCOUNTER SPEED TEMPO GLOBALVOLUME"), std::string::npos);
  EXPECT_NE(h.out.find("| NOTE PERIOD VOLUME GUSVOLUME EFFECT PARAM INSTRUMENT"),
            std::string::npos);
  for (const char* says : {"Space", "Left, Right", "Up, Down", "n, p", "1 .. 9, 0", "+, -",
                           "q, Esc", "length unknown", ".flac", "--no-limiter"}) {
    EXPECT_NE(h.out.find(says), std::string::npos) << says;  // the keys and outputs
  }
  Outcome v = Run("--version");
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out.rfind("snowstar-play ", 0), 0u);
  EXPECT_EQ(Lines(v.out).size(), 1u);
}

TEST_F(PlayTest, ErrorsAreOneLineWithExitCode1) {
  SKIP_WITHOUT_LIVE_PLAYBACK();
  const Bytes good = songfix::BuildMod(OneNoteSong());
  songfix::ModSong wide = OneNoteSong();
  wide.signature = "33CH";
  wide.patterns = {songfix::ModPattern(33)};
  songfix::ModSong zero = OneNoteSong();
  zero.signature = "0CHN";
  songfix::S3mSong s3m;
  s3m.patterns.emplace_back();
  s3m.patterns[0].entries.push_back({0, 0, 0x40, 1, -1, -1, 0});
  songfix::S3mSample smp;
  smp.data.assign(5000, 0x80);
  s3m.samples.push_back(smp);
  const Bytes s3m_bytes = songfix::BuildS3m(s3m);
  Bytes random(3000);
  for (size_t k = 0; k < random.size(); k++) random[k] = uint8_t(k * 7919 + 13 * (k >> 3));
  const std::string text(2000, 'x');
  struct Case {
    std::string args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"", "no module given"},
      {"--nonsense " + dir.Write("a.mod", good), "unknown option"},
      {"--gv 65 " + dir.path + "/a.mod", "--gv"},
      {"--loops x " + dir.path + "/a.mod", "--loops"},
      // For ever is the live player's; a render needs an end.
      {"--loops 0 -o " + dir.path + "/x.wav " + dir.path + "/a.mod", "--loops 0 plays for ever"},
      {"-l --positions " + dir.path + "/a.mod", "--loops 0 plays for ever"},
      {"--repeat -o " + dir.path + "/x.wav " + dir.path + "/a.mod", "--repeat"},
      {"--seek 1:75 " + dir.path + "/a.mod", "--seek"},
      {"--playlist " + dir.path + "/a.mod --playlist " + dir.path + "/a.mod", "given once"},
      {"--rate 12x " + dir.path + "/a.mod", "--rate"},
      {dir.path + "/missing.mod", "No such file"},
      {dir.path, "directory"},
      {dir.Write("empty.mod", Bytes()), "'" + dir.path + "/empty.mod' is empty"},
      {dir.Write("random.bin", random), "not a MOD, S3M, XM or IT module"},
      {dir.Write("text.txt", Bytes(text.begin(), text.end())), "not a MOD, S3M, XM or IT module"},
      {dir.Write("wide.mod", songfix::BuildMod(wide)), "more than 32 channels"},
      {dir.Write("zero.mod", songfix::BuildMod(zero)), "not a valid module"},
      {dir.Write("header.mod", Bytes(good.begin(), good.begin() + 1100)), "cut short"},
      {dir.Write("patterns.mod", Bytes(good.begin(), good.begin() + 1084 + 700)), "cut short"},
      {dir.Write("samples.mod", Bytes(good.begin(), good.end() - 10)), "cut short"},
      {dir.Write("s3m.s3m", Bytes(s3m_bytes.begin(), s3m_bytes.begin() + 60)), "cut short"},
      {dir.Write("s3m2.s3m", Bytes(s3m_bytes.begin(), s3m_bytes.end() - 3000)), "cut short"},
      {"-o /nonexistent-dir/x.wav " + dir.path + "/a.mod", "cannot write"},
  };
  for (const Case& k : cases) {
    const Outcome o = Run(k.args);
    EXPECT_EQ(o.code, 1) << k.args;
    EXPECT_EQ(Lines(o.err).size(), 1u) << k.args << ": " << o.err;
    EXPECT_EQ(o.err.rfind("snowstar-play: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(k.says), std::string::npos) << k.args << ": " << o.err;
    EXPECT_EQ(o.err.find("Runtime error"), std::string::npos) << o.err;
  }
}

TEST_F(PlayTest, InfoDescribesTheSong) {
  const Outcome o = Run("--info " + Mod(ThreeOrderSong()));
  ASSERT_EQ(o.code, 0) << o.err;
  const std::vector<std::string> l = Lines(o.out);
  ASSERT_EQ(l.size(), 9u) << o.out;  // with the instruments' names, up to the last one given
  EXPECT_EQ(l[7], "instrument names:");
  EXPECT_EQ(l[8], "  1 square");
  EXPECT_EQ(l[0], "title: one note");
  EXPECT_EQ(l[1], "format: MOD (M.K.)");
  EXPECT_EQ(l[2], "channels: 4");
  EXPECT_EQ(l[3], "instruments: 31");
  EXPECT_EQ(l[4], "patterns: 2");
  EXPECT_EQ(l[5], "length: 3 orders");
  // One order is one, not "1 orders".
  const Outcome one = Run("--info " + Mod(OneNoteSong()));
  ASSERT_EQ(one.code, 0) << one.err;
  EXPECT_NE(one.out.find("length: 1 order\n"), std::string::npos) << one.out;
  char expect[64];
  const double d = RowSeconds(3 * 64);
  std::snprintf(expect, sizeof expect, "duration: 0:%02d.%03d", int(d),
                int(std::lround(d * 1000)) % 1000);
  EXPECT_EQ(l[6].substr(0, std::strlen(expect)), expect) << l[6];
}

TEST_F(PlayTest, VoicesAndRate) {
  Outcome o = Run("--voices " + Mod(OneNoteSong()));
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "voices: 14\nrate: 44100 Hz\n");
  songfix::ModSong wide = OneNoteSong();
  wide.signature = "20CH";
  wide.patterns = {songfix::ModPattern(20)};
  o = Run("--voices " + Mod(wide, "wide.mod"));
  EXPECT_EQ(o.out, "voices: 20\nrate: 30870 Hz\n");
}

TEST_F(PlayTest, PositionsAtTheSongsTempo) {
  const std::string file = Mod(OneNoteSong());
  const Outcome o = Run("--positions " + file);
  ASSERT_EQ(o.code, 0) << o.err;
  const std::vector<std::string> l = Lines(o.out);
  ASSERT_EQ(l.size(), 64u);
  for (int r = 0; r < 64; r++) {
    double t = 0;
    unsigned order = 9, row = 99;
    ASSERT_EQ(std::sscanf(l[r].c_str(), "%lf %u %u", &t, &order, &row), 3) << l[r];
    EXPECT_NEAR(t, RowSeconds(r), 0.0006) << l[r];
    EXPECT_EQ(order, 0u);
    EXPECT_EQ(row, unsigned(r));
    EXPECT_EQ(l[r].find('.'), l[r].size() - 8 - (row > 9) - (order > 9)) << l[r];
  }
  EXPECT_EQ(l[0], Millis(RowSeconds(0)) + " 0 0");
  EXPECT_EQ(Lines(Run("--loops 3 --positions " + file).out).size(), 192u);
  const std::vector<std::string> second = Lines(Run("--seconds 1 --positions " + file).out);
  EXPECT_EQ(second.size(), 9u);  // rows at 0.02, 0.14 ... 0.98 s
}

TEST_F(PlayTest, SongEndsAtARepeatOrAtSpeedZero) {
  songfix::ModSong jump = OneNoteSong();
  jump.patterns[0].at(15, 1) = {0, 0, 11, 0};  // back to position 0: the song ends
  EXPECT_EQ(Lines(Run("--positions " + Mod(jump, "jump.mod")).out).size(), 16u);
  songfix::ModSong halt = OneNoteSong();
  halt.patterns[0].at(3, 2) = {0, 0, 15, 0};  // speed 0
  EXPECT_EQ(Lines(Run("--positions " + Mod(halt, "halt.mod")).out).size(), 4u);
  songfix::ModSong loop = OneNoteSong();
  loop.patterns[0].at(8, 3) = {0, 0, 14, 0x60};
  loop.patterns[0].at(11, 3) = {0, 0, 14, 0x62};  // rows 8..11 three times: not the end
  EXPECT_EQ(Lines(Run("--positions " + Mod(loop, "loop.mod")).out).size(), 64u + 8u);
}

TEST_F(PlayTest, TracePrintsEveryTick) {
  const Outcome o = Run("--trace " + Mod(OneNoteSong()));
  ASSERT_EQ(o.code, 0) << o.err;
  const std::vector<std::string> l = Lines(o.out);
  ASSERT_EQ(l.size(), 64u * 6u);
  EXPECT_EQ(l[0],
            "1 0 0 1 6 125 64 | 64 1712 64 64512 255 0 1 | 64 1712 0 0 255 0 0"
            " | 64 1712 0 0 255 0 0 | 64 1712 0 0 255 0 0");
  for (size_t k = 0; k < l.size(); k++) {
    std::stringstream s(l[k]);
    unsigned tick = 0, order = 0, row = 0, counter = 0;
    s >> tick >> order >> row >> counter;
    EXPECT_EQ(tick, k + 1);
    EXPECT_EQ(row, k / 6);
    EXPECT_EQ(counter, k % 6 + 1);
  }
  const Outcome g = Run("--trace --gv 32 " + Mod(OneNoteSong(), "b.mod"));
  EXPECT_NE(Lines(g.out)[0].find("1 0 0 1 6 125 32 | 64 1712 64 60416 "), std::string::npos);
}

// Under the trackers' rules row 0 sounds at the render's first instant (the voice's volume
// ramp, a few samples, before the first non-zero one); the intro's rules keep their lead-in
// of one tick (20 interrupts of 1193 timer cycles at tempo 125, 882 frames).
TEST_F(PlayTest, FirstRowSoundsAtOnceUnderTheTrackersRules) {
  songfix::S3mSong s3m;
  s3m.samples.push_back(LoopedSquareS3mSample(64, 0xC0, 0x40));
  s3m.patterns.resize(1);
  s3m.patterns[0].entries.push_back({0, 0, 0x40, 1, -1, -1, 0});  // C-4
  const std::string mod = Mod(OneNoteSong());
  const std::string s3m_file = dir.Write("one.s3m", songfix::BuildS3m(s3m));
  const double lead_in = 20.0 * 1193 / 1193182 * 44100;
  struct Case {
    std::string profile, file;
    bool at_once;
  };
  for (const Case& c : {Case{"tracker", mod, true}, Case{"tracker", s3m_file, true},
                        Case{"intro", mod, false}, Case{"intro", s3m_file, false}}) {
    const std::string wav = dir.path + "/first.wav";
    dir.files.push_back(wav);
    const Outcome o = Run("--profile " + c.profile + " -o " + wav + " " + c.file);
    ASSERT_EQ(o.code, 0) << o.err;
    const Wav w = ReadWav(wav);
    size_t first = 0;
    while (first < w.samples.size() / 2 && w.samples[2 * first] == 0 &&
           w.samples[2 * first + 1] == 0)
      first++;
    ASSERT_LT(first, w.samples.size() / 2) << c.file << ": silence";
    if (c.at_once) {
      EXPECT_LT(first, 8u) << c.profile << " " << c.file;
    } else {
      EXPECT_GE(double(first), lead_in) << c.profile << " " << c.file;
      EXPECT_LT(double(first), lead_in + 50) << c.profile << " " << c.file;
    }
  }
}

// A pattern loop whose end row comes again in the same loop state repeats for ever (the
// loop end E61 on rows 2 and 3 of one channel: row 3 starts a new loop each time row 2's
// has run out). The playing ends where that state first comes round again, on row 0 after
// rows 0 1 2 0 1 2 3, as openmpt123 measures the MOD (0.840 s); the S3M's song-wide loop
// (SB1 on rows 2 and 3) comes round the same way.
TEST_F(PlayTest, ALoopOfTheSongsOwnMakingEndsWhereItRepeats) {
  songfix::ModSong mod = OneNoteSong();
  mod.patterns[0].at(2, 1) = {0, 0, 0xE, 0x61};
  mod.patterns[0].at(3, 1) = {0, 0, 0xE, 0x61};
  songfix::S3mSong s3m;
  s3m.samples.push_back(LoopedSquareS3mSample(64, 0xC0, 0x40));
  s3m.patterns.resize(1);
  auto& e = s3m.patterns[0].entries;
  e.push_back({0, 0, 0x40, 1, -1, -1, 0});
  e.push_back({2, 1, -1, 0, -1, S3mCommand('S'), 0xB1});
  e.push_back({3, 1, -1, 0, -1, S3mCommand('S'), 0xB1});
  const std::string expected = "0 1 2 0 1 2 3 ";
  for (const std::string& file :
       {Mod(mod, "loop.mod"), dir.Write("loop.s3m", songfix::BuildS3m(s3m))}) {
    const Outcome o = Run("--positions " + file);
    ASSERT_EQ(o.code, 0) << o.err;
    std::string rows;
    for (const std::string& l : Lines(o.out)) rows += l.substr(l.rfind(' ') + 1) + " ";
    EXPECT_EQ(rows, expected) << file;
    const std::string wav = dir.path + "/loop.wav";
    dir.files.push_back(wav);
    ASSERT_EQ(Run("-o " + wav + " " + file).code, 0);
    EXPECT_NEAR(double(ReadWav(wav).samples.size() / 2) / 44100, RowSeconds(7), 0.001) << file;
  }
}

TEST_F(PlayTest, RenderSoundsLikeTheSong) {
  const std::string wav = dir.path + "/out.wav";
  dir.files.push_back(wav);
  const Outcome o = Run("-o " + wav + " " + Mod(OneNoteSong()));
  ASSERT_EQ(o.code, 0) << o.err;
  const Wav w = ReadWav(wav);
  EXPECT_EQ(w.rate, 44100u);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.bits, 16);
  const double frames = double(w.samples.size() / 2);
  EXPECT_NEAR(frames / 44100, RowSeconds(64), 0.001);
  // The note sounds: C-4 (Amiga period 428) of a 32-byte cycle, at ProTracker's PAL clock,
  // is 3546895 / 428 / 32 = 259.0 Hz.
  EXPECT_NEAR(CrossingsPerSecond(w, 44100, 4 * 44100), 3546895.0 / 428 / 32, 1.0);
  int peak = 0;
  for (int16_t v : w.samples) peak = std::max(peak, std::abs(int(v)));
  EXPECT_GT(peak, 3000);
  EXPECT_LT(peak, 32767);  // no clipping
}

TEST_F(PlayTest, RenderAtAnotherRateAndFromA32ChannelCard) {
  // 32 channels: the card runs at 617400 / 32 = 19293.75 Hz, resampled to the output rate.
  songfix::S3mSong s;
  s.channel_settings.fill(0);
  for (int c = 0; c < 32; c++) s.channel_settings[size_t(c)] = uint8_t(c % 16);
  s.patterns.emplace_back();
  s.patterns[0].entries.push_back({0, 31, 0x40, 1, -1, -1, 0});
  s.samples.push_back(LoopedSquareS3mSample(32, 0xE0, 0x20));
  const std::string file = dir.Write("wide.s3m", songfix::BuildS3m(s));
  EXPECT_EQ(Run("--voices " + file).out, "voices: 32\nrate: 19293.8 Hz\n");
  for (uint32_t rate : {44100u, 22050u}) {
    const std::string wav = dir.path + "/wide" + std::to_string(rate) + ".wav";
    dir.files.push_back(wav);
    const Outcome o = Run("--rate " + std::to_string(rate) + " -o " + wav + " " + file);
    ASSERT_EQ(o.code, 0) << o.err;
    const Wav w = ReadWav(wav);
    EXPECT_EQ(w.rate, rate);
    EXPECT_NEAR(double(w.samples.size() / 2) / rate, RowSeconds(64), 0.002);
    // The card steps 446/1024 per output sample (586580935 / (1712 * 3072 / 4)) at
    // 19293.75 Hz, while its rate table says 19200 Hz: the note is 0.5 % sharp, as on
    // the card.
    EXPECT_NEAR(CrossingsPerSecond(w, rate, 4 * rate), 446.0 / 1024 * 19293.75 / 32, 0.5);
  }
}

// --crc: the line is the CRC-32 and the frame count of exactly the samples -o writes,
// on the card's own rate (4 channels) and through the resampler (32), at two rates; with
// -o it is refused.
TEST_F(PlayTest, CrcSumsTheSamplesARenderWrites) {
  songfix::S3mSong s;
  s.channel_settings.fill(0);
  for (int c = 0; c < 32; c++) s.channel_settings[size_t(c)] = uint8_t(c % 16);
  s.patterns.emplace_back();
  s.patterns[0].entries.push_back({0, 31, 0x40, 1, -1, -1, 0});
  s.samples.push_back(LoopedSquareS3mSample(32, 0xE0, 0x20));
  const std::string wide = dir.Write("wide.s3m", songfix::BuildS3m(s));
  const std::string narrow = Mod(FourNoteSong());
  for (const std::string rate : {"", "--rate 48000 "}) {
    for (const std::string& file : {narrow, wide}) {
      SCOPED_TRACE(rate + file);
      const std::string wav = dir.path + "/crc.wav";
      dir.files.push_back(wav);
      ASSERT_EQ(Run(rate + "-o " + wav + " " + file).code, 0);
      const Wav w = ReadWav(wav);
      ASSERT_GT(w.samples.size(), 1000u);
      // CRC-32 of the samples' little-endian bytes, bit by bit from its definition.
      uint32_t crc = 0xFFFFFFFFu;
      for (int16_t v : w.samples)
        for (uint8_t byte : {uint8_t(uint16_t(v) & 0xFF), uint8_t(uint16_t(v) >> 8)}) {
          crc ^= byte;
          for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
      char line[64];
      std::snprintf(line, sizeof line, "crc %08x frames %zu\n", crc ^ 0xFFFFFFFFu,
                    w.samples.size() / 2);
      const Outcome o = Run(rate + "--crc " + file);
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_EQ(o.out, line);
    }
  }
  const Outcome both = Run("--crc -o " + dir.path + "/x.wav " + narrow);
  EXPECT_EQ(both.code, 1);
  EXPECT_EQ(both.err, "snowstar-play: -o and --crc both take the render; give one (see --help)\n");
}

TEST_F(PlayTest, GlobalVolumeZeroIsSilent) {
  const std::string wav = dir.path + "/quiet.wav";
  dir.files.push_back(wav);
  ASSERT_EQ(Run("--gv 0 -o " + wav + " " + Mod(OneNoteSong())).code, 0);
  const Wav w = ReadWav(wav);
  int peak = 0;
  for (int16_t v : w.samples) peak = std::max(peak, std::abs(int(v)));
  EXPECT_LT(peak, 40);
}

TEST_F(PlayTest, LivePlaybackPacesItselfAndStopsAtTheLimit) {
  SKIP_WITHOUT_LIVE_PLAYBACK();
  const std::string file = Mod(OneNoteSong());
  const auto t0 = std::chrono::steady_clock::now();
  const Outcome o = Run("--seconds 0.5 " + file);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_GE(wall, 0.45);  // played at real-time pace, not rendered at once
  EXPECT_LT(wall, 5.0);
  EXPECT_TRUE(o.out.empty());  // no status line when stdout is not a terminal
}

TEST_F(PlayTest, InterruptEndsLivePlaybackCleanly) {
  SKIP_WITHOUT_LIVE_PLAYBACK();
  const std::string file = Mod(OneNoteSong());
  const std::string err = dir.path + "/int.err";
  dir.files.push_back(err);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  setenv("SDL_AUDIODRIVER", "dummy", 1);  // real-time pace on any machine
  std::string exe = SNOWSTAR_PLAY;
  char* argv[] = {exe.data(), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Playing: the audio output's own thread runs beside the player's.
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  const auto threads = [&] {
    std::error_code ec;
    return std::distance(std::filesystem::directory_iterator(tasks, ec),
                         std::filesystem::directory_iterator());
  };
  for (int k = 0; k < 2000 && threads() < 2; k++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(threads(), 2) << "the audio output never started";
  kill(pid, SIGINT);
  int status = 0;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // It stops at once, not at the song's end (7.7 s away); the bound leaves room for a
  // loaded machine.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(err).find("Runtime error"), std::string::npos);
}

}  // namespace

namespace trim {

// What a loader had to leave out, said in one note: "cut short" for what the file lacks,
// "beyond the player's limits" for what it has no room for, each count with its noun in
// the number it takes.
TEST(TrimNote, SaysCutShortOrBeyondTheLimitsAndCountsAgreeWithTheirNouns) {
  struct Case {
    uint8_t format;
    ModuleTrim trim;
    std::string note;  // after "snowstar-play: note: 'f.mod' "
  };
  const auto with = [](auto set) {
    ModuleTrim t{};
    set(t);
    return t;
  };
  const Case cases[] = {
      {kFormatMod, with([](ModuleTrim&) {}), ""},
      {kFormatS3m, with([](ModuleTrim& t) { t.ShortSamples = 1; }),
       "is cut short; playing what it holds (1 sample cut short by the file's end)"},
      {kFormatXm, with([](ModuleTrim& t) { t.ShortSamples = 2, t.EmptyPatterns = 1; }),
       "is cut short; playing what it holds (1 pattern the file lacks played as empty, 2 samples "
       "cut short by the file's end)"},
      {kFormatMod, with([](ModuleTrim& t) { t.EmptyPatterns = 1; }),
       "goes beyond the player's limits; playing what fits (1 pattern above 127 played as empty)"},
      {kFormatXm, with([](ModuleTrim& t) { t.NarrowedSamples = 1, t.DroppedOrders = 3; }),
       "goes beyond the player's limits; playing what fits (3 order entries past the first 256 "
       "left out, 1 16-bit sample stored as 8-bit)"},
      {kFormatS3m, with([](ModuleTrim& t) { t.ShortSamples = 1, t.DroppedOrders = 1; }),
       "is cut short and goes beyond the player's limits; playing what fits (1 sample cut short "
       "by the file's end, 1 order entry past the first 256 left out)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    LoadTrim = c.trim;
    SongInfo.SongFormat = c.format;
    const std::string note = play::TrimNote("f.mod");
    EXPECT_EQ(note, c.note.empty() ? "" : "snowstar-play: note: 'f.mod' " + c.note);
  }
  LoadTrim = ModuleTrim{};
}

}  // namespace trim
