// snowstar-play through a collection: skipped files, seeking, tunes, shuffles, playlists
// from pipes, levels of a full 32-channel song.
#include <gtest/gtest.h>

#include <set>

#include "play_harness.h"
#include "tests/common/open_count.h"

namespace {

using namespace playtest;
using songfix::Bytes;

// The start of an MTM file: a format snowstar-play names and skips.
Bytes MtmHeader() {
  const std::string h = "MTM\x10mtm song" + std::string(400, '\0');
  return Bytes(h.begin(), h.end());
}

std::vector<std::string> ErrLines(const Outcome& o) { return Lines(o.err); }

TEST_F(PlayTest, AListGoesOnPastFilesThatDoNotPlay) {
  const std::string good = Mod(OneNoteSong(), "good.mod");
  const std::string it = dir.Write("song.mtm", MtmHeader());
  const std::string cut = dir.Write("cut.mod", [] {
    Bytes b = songfix::BuildMod(OneNoteSong());
    b.resize(b.size() - 10);
    return b;
  }());
  const std::string missing = dir.path + "/missing.mod";
  const Outcome o = Run("--positions " + missing + " " + it + " " + cut + " " + good);
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(Lines(o.out).size(), 64u);  // the good one played whole
  const std::vector<std::string> err = ErrLines(o);
  ASSERT_EQ(err.size(), 3u) << o.err;
  EXPECT_EQ(err[0],
            "snowstar-play: skipping '" + missing + "': cannot open: No such file or directory");
  EXPECT_EQ(err[1].rfind("snowstar-play: skipping '" + it + "': is an MTM", 0), 0u) << err[1];
  EXPECT_EQ(err[2], "snowstar-play: skipping '" + cut + "': is cut short");

  // A render writes the songs that play.
  const std::string wav = dir.path + "/list.wav";
  const Outcome r = Run("-o " + wav + " " + it + " " + good + " " + missing);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(ErrLines(r).size(), 2u) << r.err;
  EXPECT_NEAR(double(ReadWav(wav).samples.size() / 2) / 44100, RowSeconds(64), 0.002);

  // Nothing playable: exit 1, a line each, no file.
  const std::string none = dir.path + "/none.wav";
  const Outcome n = Run("-o " + none + " " + it + " " + missing);
  EXPECT_EQ(n.code, 1);
  EXPECT_EQ(ErrLines(n).size(), 2u) << n.err;
  EXPECT_FALSE(std::filesystem::exists(none));
}

TEST_F(PlayTest, TheLivePlayerListsFilesThatAreNoModulesAtItsEnd) {
  SKIP_WITHOUT_LIVE_PLAYBACK();
  const std::string text = dir.Write("notes.txt", Bytes(200, 'x'));
  const std::string folder = dir.path + "/folder";
  std::filesystem::create_directory(folder);
  const Outcome o = Run("--seconds 0.2 " + text + " " + folder + " " + Mod(OneNoteSong()));
  EXPECT_EQ(o.code, 1);
  ASSERT_EQ(ErrLines(o).size(), 1u) << o.err;
  EXPECT_EQ(o.err, "snowstar-play: skipped 2 files that are no module: '" + text + "', '" + folder +
                       "'\n");
}

// Eight orders of the one-note pattern: a minute, one row every 0.12 s.
songfix::ModSong LongSong() {
  songfix::ModSong s = OneNoteSong();
  s.song_length = 8;
  for (int k = 0; k < 8; k++) s.orders[size_t(k)] = 0;
  return s;
}

TEST_F(PlayTest, SeekStartsAtATimeExactToTheRow) {
  const std::string file = Mod(LongSong());
  const std::vector<std::string> all = Lines(Run("--positions " + file).out);
  ASSERT_EQ(all.size(), 8u * 64);
  for (const char* at : {"30", "0:30", "0:30.0"}) {
    const Outcome o = Run(std::string("--seek ") + at + " --positions " + file);
    ASSERT_EQ(o.code, 0) << o.err;
    const std::vector<std::string> rows = Lines(o.out);
    ASSERT_FALSE(rows.empty());
    const double first = std::stod(rows[0]);
    EXPECT_GE(first, 30.0);
    EXPECT_LT(first, 30.0 + OneRowSeconds());  // within a row
    // The rows from there are those of the whole run: the same times and positions.
    ASSERT_LE(rows.size(), all.size());
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), all.end() - std::ptrdiff_t(rows.size())))
        << rows[0];
  }
  // The sound is the rest of the song.
  const std::string wav = dir.path + "/seek.wav";
  ASSERT_EQ(Run("--seek 30 -o " + wav + " " + file).code, 0);
  EXPECT_NEAR(double(ReadWav(wav).samples.size() / 2) / 44100, RowSeconds(8 * 64) - 30, 0.002);
  // --seconds counts from there.
  ASSERT_EQ(Run("--seek 30 --seconds 5 -o " + wav + " " + file).code, 0);
  EXPECT_EQ(ReadWav(wav).samples.size(), 2u * 5 * 44100);
  const std::vector<std::string> five = Lines(Run("--seek 30 --seconds 5 --positions " + file).out);
  ASSERT_FALSE(five.empty());
  EXPECT_GE(std::stod(five.front()), 30.0);
  EXPECT_LT(std::stod(five.back()), 35.0);
  EXPECT_GT(std::stod(five.back()), 35.0 - OneRowSeconds());
}

TEST_F(PlayTest, ASongEndingBeforeTheSeekIsSkipped) {
  const std::string longer = Mod(LongSong(), "long.mod");
  const std::string short_one = Mod(OneNoteSong(), "short.mod");
  const std::string wav = dir.path + "/seek.wav";
  // Alone: an error, and no file.
  const Outcome alone = Run("--seek 30 -o " + wav + " " + short_one);
  EXPECT_EQ(alone.code, 1);
  EXPECT_EQ(alone.err, "snowstar-play: '" + short_one + "' ends at 0:0" + Millis(RowSeconds(64)) +
                           " (" + Millis(RowSeconds(64)) + " s), before --seek\n");
  EXPECT_FALSE(std::filesystem::exists(wav));
  // In a list: skipped in one line, the others written.
  const Outcome list = Run("--seek 30 -o " + wav + " " + short_one + " " + longer);
  EXPECT_EQ(list.code, 1);
  EXPECT_EQ(list.err, "snowstar-play: skipping '" + short_one + "': ends at 0:0" +
                          Millis(RowSeconds(64)) + " (" + Millis(RowSeconds(64)) +
                          " s), before --seek\n");
  EXPECT_NEAR(double(ReadWav(wav).samples.size() / 2) / 44100, RowSeconds(8 * 64) - 30, 0.002);
}

// A render opens its module file once: the header's look, the loads of --info, --start
// and --subsong all, and the run read the one open file.
TEST_F(PlayTest, ARunOpensItsModuleOnce) {
  const std::string file = Mod(TwoTuneSong());
  const std::string wav = dir.path + "/once.wav";
  const std::vector<std::string> runs = {"-o " + wav, "--info", "--start 1 -o " + wav,
                                         "--subsong all -o " + wav, "--subsong all --info"};
  for (const std::string& args : runs) {
    testutil::OpenCount opens(file);
    ASSERT_TRUE(opens.Watching());
    const Outcome o = Run(args + " " + file);
    ASSERT_EQ(o.code, 0) << args << ": " << o.err;
    EXPECT_EQ(opens.Opens(), 1) << args;
  }
}

TEST_F(PlayTest, SubsongAllPlaysEveryTune) {
  const std::string file = Mod(TwoTuneSong());
  const Outcome rows = Run("--subsong all --positions " + file);
  ASSERT_EQ(rows.code, 0) << rows.err;
  EXPECT_EQ(Lines(rows.out).size(), 128u + 32u);
  const std::string wav = dir.path + "/all.wav";
  ASSERT_EQ(Run("--subsong all -o " + wav + " " + file).code, 0);
  EXPECT_NEAR(double(ReadWav(wav).samples.size() / 2) / 44100, RowSeconds(128) + RowSeconds(32),
              0.004);
}

TEST_F(PlayTest, ASeedMakesAShuffleAgain) {
  std::string list_text;
  for (int k = 0; k < 6; k++) {
    songfix::ModSong s = OneNoteSong();
    s.song_length = uint8_t(k + 1);  // each file its own length, told apart by the rows
    Mod(s, "f" + std::to_string(k) + ".mod");
    list_text += "f" + std::to_string(k) + ".mod\n";
  }
  const std::string list = dir.Write("list.txt", Bytes(list_text.begin(), list_text.end()));
  auto order = [&](const std::string& seed) {
    return Run("--shuffle --seed " + seed + " --positions --playlist " + list).out;
  };
  const std::string first = order("7");
  EXPECT_EQ(Lines(first).size(), 64u * 21);
  EXPECT_EQ(order("7"), first);
  std::set<std::string> orders;
  for (const char* seed : {"1", "2", "3", "4"}) orders.insert(order(seed));
  EXPECT_GT(orders.size(), 1u);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST_F(PlayTest, PlaylistsFromPipesAndTheirCaps) {
  Mod(OneNoteSong(), "a.mod");
  Mod(ThreeOrderSong(), "b.mod");
  const std::string out = dir.path + "/rows";
  dir.files.push_back(out);
  // Names from standard input or a pipe are taken from the current folder.
  for (const std::string& cmd :
       {"printf 'a.mod\\nb.mod\\n' | PLAY --positions --playlist - >" + out,
        "rm -f list.fifo; mkfifo list.fifo; (printf 'a.mod\\nb.mod\\n' >list.fifo &);"
        " PLAY --positions --playlist list.fifo >" +
            out}) {
    const Outcome o = Shell("cd " + dir.path + " && " + cmd);
    EXPECT_EQ(o.code, 0) << cmd << ": " << o.err;
    EXPECT_EQ(Lines(ReadAll(out)).size(), 64u + 192u) << cmd;
  }
  // Endless input ends with one line, in bounded memory (the limit fails a run that holds it;
  // AddressSanitizer's shadow memory cannot live under such a limit, so there it is left off).
  const Outcome zero = Shell(std::string(kAddressSanitizer ? "" : "ulimit -v 400000; ") +
                             "PLAY --positions --playlist /dev/zero");
  EXPECT_EQ(zero.code, 1);
  ASSERT_EQ(Lines(zero.err).size(), 1u) << zero.err;
  EXPECT_NE(zero.err.find("longer than 4096 bytes"), std::string::npos) << zero.err;
  const Outcome many = Shell("yes a.mod | head -n 100001 >" + dir.path + "/many.txt; cd " +
                             dir.path + " && PLAY --positions --playlist many.txt >/dev/null");
  EXPECT_EQ(many.code, 1);
  EXPECT_NE(many.err.find("more than 100000 files"), std::string::npos) << many.err;
  // A binary file is no list of names.
  const Outcome binary =
      Run("--positions --playlist " +
          dir.Write("binary.txt", Bytes{'a', '.', 'm', 'o', 'd', '\n', 0x7F, 0, 1, '\n'}));
  EXPECT_EQ(binary.code, 1);
  EXPECT_EQ(binary.out, "");
  EXPECT_EQ(binary.err,
            "snowstar-play: line 2 of the playlist '" + dir.path +
                "/binary.txt' holds a zero byte; a playlist is text, one path a line\n");
}

TEST_F(PlayTest, MuteOrSoloOfChannelsASongLacksWarns) {
  const std::string file = Mod(FourNoteSong());
  const Outcome solo = Run("--solo 9 --positions " + file);
  EXPECT_EQ(solo.code, 0);
  EXPECT_EQ(solo.err, "snowstar-play: warning: --solo names none of the channels of '" + file +
                          "' (it has 4 channels): nothing is heard\n");
  EXPECT_NE(Run("--mute 5-8 --positions " + file).err.find("--mute names none"), std::string::npos);
  EXPECT_EQ(Run("--mute 4-8 --positions " + file).err, "");  // channel 4 is one of them
  EXPECT_EQ(Run("--quiet --solo 9 --positions " + file).err, "");
}

TEST_F(PlayTest, InfoOfASongWithoutAnEndGivesOneTune) {
  // 128 orders at speed 31, tempo 32 (2.4 s a row): over five hours, past the cap of four.
  songfix::ModSong s = OneNoteSong();
  s.patterns[0].at(0, 1) = {0, 0, 15, 31};
  s.patterns[0].at(0, 2) = {0, 0, 15, 32};
  s.song_length = 128;
  for (int k = 0; k < 128; k++) s.orders[size_t(k)] = 0;
  const Outcome o = Run("--info " + Mod(s));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("duration: more than 240:00.000 (14400.000 s) (no end found)\n"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(o.out.find("tunes:"), std::string::npos) << o.out;
}

TEST_F(PlayTest, TheLimiterHoldsAFull32ChannelSongAfterResampling) {
  // Every channel sounds a loud square from row 0: the card at 19293.75 Hz, resampled.
  songfix::S3mSong s;
  s.channel_settings.fill(0);
  for (int c = 0; c < 32; c++) s.channel_settings[size_t(c)] = uint8_t(c % 16);
  s.patterns.emplace_back();
  for (uint8_t c = 0; c < 32; c++) s.patterns[0].entries.push_back({0, c, 0x40, 1, 64, -1, 0});
  s.samples.push_back(LoopedSquareS3mSample(32, 0xF8, 0x08));
  const std::string file = dir.Write("full.s3m", songfix::BuildS3m(s));
  const std::string wav = dir.path + "/full.wav";
  ASSERT_EQ(Run("--gain 12 -o " + wav + " " + file).code, 0);
  const Wav w = ReadWav(wav);
  const int ceiling = int(32767 * 0.8913);  // -1 dBFS
  size_t above = 0;
  for (int16_t v : w.samples) above += std::abs(int(v)) > ceiling;
  EXPECT_EQ(above, 0u);
  EXPECT_EQ(Clipped(w), 0u);
  EXPECT_GT(Peak(w), ceiling - 1000);  // loud: the limiter had work to do
}

TEST_F(PlayTest, AnS3mWithAdlibInstrumentsPlaysItsSamplesAndSaysWhatItLeftOut) {
  // A sampled instrument and two AdLib ones, which carry no sample data, so the file ends
  // with its last pattern (whose length word counts its own two bytes).
  songfix::S3mSong s;
  s.patterns.emplace_back();
  s.patterns[0].entries = {{0, 0, 0x40, 1, 64, -1, 0}, {0, 1, 0x40, 2, 64, -1, 0}};
  s.samples.push_back(LoopedSquareS3mSample(32, 0xF8, 0x08));
  songfix::S3mSample organ;
  organ.type = 2;
  songfix::S3mSample drum;
  drum.type = 3;
  s.samples.push_back(organ);
  s.samples.push_back(drum);
  // The sampled instrument's data moves in front of the pattern, which then ends the file.
  const songfix::Bytes built = songfix::BuildS3m(s);
  const size_t instrument_table = 96 + s.orders.size();
  const size_t pattern_table = instrument_table + 2 * s.samples.size();
  const size_t header = size_t{songfix::Get16LE(built, instrument_table)} * 16;
  const size_t data = size_t{songfix::Get16LE(built, header + 14)} * 16;
  const size_t pattern = size_t{songfix::Get16LE(built, pattern_table)} * 16;
  const size_t pattern_bytes = songfix::Get16LE(built, pattern);
  songfix::Bytes bytes(built.begin(), built.begin() + std::ptrdiff_t(pattern));
  bytes.insert(bytes.end(), built.begin() + std::ptrdiff_t(data),
               built.begin() + std::ptrdiff_t(data + 32));
  songfix::Put16LE(bytes, header + 14, uint16_t(pattern / 16));
  songfix::Put16LE(bytes, pattern_table, uint16_t(bytes.size() / 16));
  bytes.insert(bytes.end(), built.begin() + std::ptrdiff_t(pattern),
               built.begin() + std::ptrdiff_t(pattern + pattern_bytes));
  const std::string file = dir.Write("adlib.s3m", bytes);

  const Outcome info = Run("--info " + file);
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("adlib instruments: 2, left out"), std::string::npos) << info.out;
  const std::string wav = dir.path + "/adlib.wav";
  dir.files.push_back(wav);
  const Outcome render = Run("-o " + wav + " " + file);
  ASSERT_EQ(render.code, 0) << render.err;
  EXPECT_GT(Peak(ReadWav(wav)), 1000);  // the sampled instrument is heard
}

}  // namespace

namespace {

TEST_F(PlayTest, ARenderPlaysASongOverAnHourWholeAndStopsAtTheCapWithStatusOne) {
  // Orders of one pattern at speed 31, tempo 32: about 2.42 s a row, 155 s an order. 27
  // orders last 69.7 minutes, past the hour that once cut every song: all of it plays, to
  // the last row of order 26. 100 orders last 4.3 hours, past the cap of 4: the rows stop
  // in the cap's last row time, and the render says so and ends with status 1.
  const struct {
    int orders;
    int code;
    bool cut;
  } cases[] = {{27, 0, false}, {100, 1, true}};
  for (const auto& c : cases) {
    songfix::ModSong s = OneNoteSong();
    s.patterns[0].at(0, 1) = {0, 0, 15, 31};
    s.patterns[0].at(0, 2) = {0, 0, 15, 32};
    s.song_length = uint8_t(c.orders);
    for (int k = 0; k < c.orders; k++) s.orders[size_t(k)] = 0;
    const std::string file = Mod(s, "long" + std::to_string(c.orders) + ".mod");
    const Outcome o = Run("--rate 8000 --positions -o /dev/null " + file);
    EXPECT_EQ(o.code, c.code) << c.orders << " orders: " << o.err;
    const std::vector<std::string> rows = Lines(o.out);
    ASSERT_FALSE(rows.empty());
    const double last_s = std::stod(rows.back());
    if (c.cut) {
      EXPECT_GT(last_s, 14400 - 2.5) << rows.back();
      EXPECT_LT(last_s, 14400) << rows.back();
      EXPECT_EQ(o.err,
                "snowstar-play: the song found no end within 4 hours; stopped after "
                "240:00.000 (14400.000 s)\n");
    } else {
      EXPECT_GT(last_s, 3600 + 9 * 60) << rows.back();
      EXPECT_EQ(rows.back().substr(rows.back().find(' ')), " 26 63");
      EXPECT_EQ(o.err, "") << c.orders << " orders";
    }
  }
}

}  // namespace

namespace {

TEST_F(PlayTest, FileNamesReachTheTerminalWithTheirControlCharactersShownAsMarks) {
  // A name that would retitle the terminal (OSC ... BEL), one that would ring its bell,
  // and a C1 control (CSI as UTF-8): each as a file that is no module, and as one that is.
  const std::string good = Mod(OneNoteSong(), "good\x1b]0;owned\x07.mod");
  const std::string bad = dir.Write("bad\x1b[2J\xc2\x9b.mod", Bytes{'n', 'o', 't'});
  const std::string quoted = "'" + bad + "' '" + good + "'";
  for (const std::string& args :
       {"--seconds 0.2 -o " + dir.path + "/x.wav " + quoted, "--seconds 0.2 " + quoted,
        "--info " + quoted, "--seconds 0.2 --seek 99 " + quoted}) {
    SCOPED_TRACE(args);
    const Outcome o = Run(args);
    const std::string all = o.out + o.err;
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << all;
    EXPECT_EQ(all.find('\x07'), std::string::npos) << all;
    EXPECT_EQ(all.find("\xc2\x9b"), std::string::npos) << all;
    EXPECT_NE(o.err.find("bad?[2J?.mod"), std::string::npos) << o.err;
  }
  const Outcome info = Run("--info '" + good + "' '" + good + "'");
  EXPECT_NE(info.out.find("file: " + dir.path + "/good?]0;owned?.mod\n"), std::string::npos)
      << info.out;
  const Outcome usage = Run("--rate '" + good + "'");
  EXPECT_NE(usage.err.find("good?]0;owned?.mod"), std::string::npos) << usage.err;
  EXPECT_EQ(usage.err.find('\x1b'), std::string::npos) << usage.err;
}

}  // namespace
