// snowstar-play's output files: stems, a file per module, track gain tags, songs joined
// without a gap.
#include <FLAC/metadata.h>
#include <ebur128.h>

#include <map>

#include "flac_decode.h"
#include "play_harness.h"

namespace {

using namespace playtest;

// Four channels, each its own note, quiet enough together not to clip at --gain 0.
songfix::ModSong QuietFourNotes() {
  songfix::ModSong s = FourNoteSong();
  s.samples[0].volume = 24;
  s.patterns[0].at(32, 1) = {0, 0, 0xC, 0};  // channel 2 falls silent half way
  return s;
}

TEST_F(PlayTest, StemsAddUpToTheMix) {
  const std::string song = Mod(QuietFourNotes());
  for (const char* rate : {"44100", "48000"}) {  // the card's rate, and resampled
    SCOPED_TRACE(rate);
    const std::string mix = dir.path + "/mix.wav", stems = dir.path + "/st.wav";
    const std::string common = std::string(" --gain 0 --no-limiter --rate ") + rate + " ";
    ASSERT_EQ(Run("-o " + mix + common + song).code, 0);
    const Outcome o = Run("--stems -o " + stems + common + song);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_FALSE(std::filesystem::exists(stems));  // stems, and no mix
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/st-05.wav"));
    const Wav m = ReadWav(mix);
    ASSERT_GT(Peak(m), 2000);
    ASSERT_EQ(Clipped(m), 0u);
    std::vector<Wav> parts;
    for (int c = 1; c <= 4; c++) {
      parts.push_back(ReadWav(dir.path + "/st-0" + std::to_string(c) + ".wav"));
      ASSERT_EQ(parts.back().samples.size(), m.samples.size()) << c;  // as long as the mix
      EXPECT_GT(Peak(parts.back()), 500) << c;
      EXPECT_LT(Rms(parts.back()), Rms(m)) << c;  // one channel of four
    }
    // Each stem is its channel alone: the notes' pitches rise with the channel.
    for (int c = 0; c < 3; c++) {
      EXPECT_LT(CrossingsPerSecond(parts[c], 0, 4000), CrossingsPerSecond(parts[c + 1], 0, 4000));
    }
    // Channel 2 stops half way through the pattern: its stem is silent from there.
    const size_t half = size_t(RowSeconds(33) * m.rate);
    EXPECT_EQ(
        Peak(Wav{
            m.rate, 2, 16, {parts[1].samples.begin() + long(2 * half), parts[1].samples.end()}}),
        0);
    int worst = 0;
    for (size_t i = 0; i < m.samples.size(); i++) {
      int sum = 0;
      for (const Wav& p : parts) sum += p.samples[i];
      worst = std::max(worst, std::abs(sum - m.samples[i]));
    }
    EXPECT_LE(worst, 4) << "one step a stem at most";
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
      if (e.path().extension() == ".wav") std::filesystem::remove(e.path());
    }
  }
}

TEST_F(PlayTest, StemsFollowMuteAndSolo) {
  const std::string song = Mod(QuietFourNotes());
  const Outcome o = Run("--stems --solo 2,4 -o " + dir.path + "/s.flac " + song);
  ASSERT_EQ(o.code, 0) << o.err;
  const std::vector<std::string> names = Entries();
  EXPECT_NE(std::find(names.begin(), names.end(), "s-02.flac"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "s-04.flac"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "s-01.flac"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "s-03.flac"), names.end());
}

TEST_F(PlayTest, StemsNeedAFile) {
  const std::string song = Mod(OneNoteSong());
  for (const std::string& args : {std::string("--stems "), std::string("--stems -o - ")}) {
    const Outcome o = Run(args + song + " >/dev/null");
    EXPECT_EQ(o.code, 1) << args;
    EXPECT_NE(o.err.find("--stems writes a file per channel"), std::string::npos) << o.err;
  }
}

TEST_F(PlayTest, PercentNamesWriteAFilePerModule) {
  std::filesystem::create_directories(dir.path + "/in/sub");
  const std::string a = Mod(OneNoteSong(), "in/a.mod");
  const std::string b = Mod(FourNoteSong(), "in/b.mod");
  const std::string again = Mod(OneNoteSong(), "in/sub/a.mod");
  std::filesystem::create_directories(dir.path + "/out");
  struct Case {
    std::string pattern;
    std::vector<std::string> files;
    std::vector<std::string> made;  // in out/, sorted
  };
  const Case cases[] = {
      {"%n.wav", {a, b}, {"a.wav", "b.wav"}},
      {"%i-%n.flac", {a, b, again}, {"01-a.flac", "02-b.flac", "03-a.flac"}},
      {"%i.wav", {b, a}, {"01.wav", "02.wav"}},
      {"%n.wav", {a, b}, {"a.wav", "b.wav"}},
      {"100%%-%n.wav", {b}, {"100%-b.wav"}},
      {"%n.wav --stems",
       {a, b},
       {"a-01.wav", "a-02.wav", "a-03.wav", "a-04.wav", "b-01.wav", "b-02.wav", "b-03.wav",
        "b-04.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::filesystem::remove_all(dir.path + "/out");
    std::filesystem::create_directories(dir.path + "/out");
    std::string files;
    for (const std::string& f : c.files) files += " " + f;
    const Outcome o = Run("-o " + dir.path + "/out/" + c.pattern + files);
    ASSERT_EQ(o.code, 0) << o.err;
    std::vector<std::string> made;
    for (const auto& e : std::filesystem::directory_iterator(dir.path + "/out"))
      made.push_back(e.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, c.made);
  }
  // Each file holds its own module: the same as a render of that module alone.
  ASSERT_EQ(Run("-o " + dir.path + "/b-alone.wav " + b).code, 0);
  ASSERT_EQ(Run("-o " + dir.path + "/out/%n.wav " + a + " " + b).code, 0);
  EXPECT_EQ(ReadAll(dir.path + "/out/b.wav"), ReadAll(dir.path + "/b-alone.wav"));
}

TEST_F(PlayTest, ANameThatRepeatsIsRefusedBeforeAnythingRenders) {
  std::filesystem::create_directories(dir.path + "/in/sub");
  std::filesystem::create_directories(dir.path + "/out");
  const std::string a = Mod(OneNoteSong(), "in/a.mod");
  const std::string again = Mod(FourNoteSong(), "in/sub/a.mod");
  for (const std::string& extra : {std::string(""), std::string("--stems ")}) {
    const Outcome o = Run(extra + "-o " + dir.path + "/out/%n.wav " + a + " " + again);
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("for both '" + a + "' and '" + again + "'"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("%i"), std::string::npos) << o.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path + "/out"));
  }
}

// The Vorbis comments of a FLAC file, by name.
std::map<std::string, std::string> Tags(const std::string& path) {
  std::map<std::string, std::string> tags;
  FLAC__StreamMetadata* m = nullptr;
  if (!FLAC__metadata_get_tags(path.c_str(), &m)) return tags;
  for (uint32_t k = 0; k < m->data.vorbis_comment.num_comments; k++) {
    const auto& e = m->data.vorbis_comment.comments[k];
    const std::string text(reinterpret_cast<const char*>(e.entry), e.length);
    tags[text.substr(0, text.find('='))] = text.substr(text.find('=') + 1);
  }
  FLAC__metadata_object_delete(m);
  return tags;
}

// The integrated loudness of 16-bit stereo, measured here on its own.
double Lufs(const std::vector<int16_t>& samples, uint32_t rate) {
  ebur128_state* st = ebur128_init(2, rate, EBUR128_MODE_I);
  ebur128_add_frames_short(st, samples.data(), samples.size() / 2);
  double lufs = 0;
  ebur128_loudness_global(st, &lufs);
  ebur128_destroy(&st);
  return lufs;
}

TEST_F(PlayTest, FlacRendersCarryTrackGainAndPeak) {
  const std::string song = Mod(FourNoteSong());
  double gains[2] = {0, 0};
  int k = 0;
  for (const char* gain : {"-5", "-11"}) {
    SCOPED_TRACE(gain);
    const std::string flac = dir.path + "/g.flac", wav = dir.path + "/g.wav";
    ASSERT_EQ(Run("--seconds 4 --gain " + std::string(gain) + " -o " + flac + " " + song).code, 0);
    ASSERT_EQ(Run("--seconds 4 --gain " + std::string(gain) + " -o " + wav + " " + song).code, 0);
    const std::map<std::string, std::string> tags = Tags(flac);
    ASSERT_EQ(tags.count("REPLAYGAIN_TRACK_GAIN"), 1u);
    ASSERT_EQ(tags.count("REPLAYGAIN_TRACK_PEAK"), 1u);
    const std::string g = tags.at("REPLAYGAIN_TRACK_GAIN");
    ASSERT_GT(g.size(), 3u);
    EXPECT_EQ(g.substr(g.size() - 3), " dB");
    const Wav w = ReadWav(wav);
    // -18 LUFS is the reference: the gain is what brings the file there.
    EXPECT_NEAR(std::stod(g), -18.0 - Lufs(w.samples, w.rate), 0.01) << g;
    EXPECT_NEAR(std::stod(tags.at("REPLAYGAIN_TRACK_PEAK")), Peak(w) / 32768.0, 1e-6);
    EXPECT_TRUE(DecodeFlac(flac).samples == w.samples);  // the tags leave the stream whole
    gains[k++] = std::stod(g);
  }
  EXPECT_NEAR(gains[1] - gains[0], 6.0, 0.05);  // 6 dB quieter wants 6 dB more gain
  // Each stem is measured on its own.
  ASSERT_EQ(Run("--seconds 4 --stems -o " + dir.path + "/s.flac " + song).code, 0);
  EXPECT_NE(Tags(dir.path + "/s-01.flac").at("REPLAYGAIN_TRACK_GAIN"),
            Tags(dir.path + "/g.flac").at("REPLAYGAIN_TRACK_GAIN"));
  // Silence has no loudness to tag.
  songfix::ModSong silent = OneNoteSong();
  silent.patterns[0].at(0, 0) = {};
  ASSERT_EQ(Run("-o " + dir.path + "/q.flac " + Mod(silent, "silent.mod")).code, 0);
  EXPECT_EQ(Tags(dir.path + "/q.flac").count("REPLAYGAIN_TRACK_GAIN"), 0u);
}

// Songs rendered into one file follow one another with nothing between them: the file
// is the songs' own renders end to end.
TEST_F(PlayTest, SongsInOneFileFollowWithoutAGap) {
  const std::string a = Mod(QuietFourNotes(), "a.mod"), b = Mod(ThreeOrderSong(), "b.mod");
  for (const char* levels : {"--gain 0 --no-limiter", "--no-limiter --rate 48000"}) {
    SCOPED_TRACE(levels);
    const std::string l = std::string(levels) + " ";
    ASSERT_EQ(Run(l + "-o " + dir.path + "/a.wav " + a).code, 0);
    ASSERT_EQ(Run(l + "-o " + dir.path + "/b.wav " + b).code, 0);
    ASSERT_EQ(Run(l + "-o " + dir.path + "/ab.wav " + a + " " + b).code, 0);
    const Wav wa = ReadWav(dir.path + "/a.wav"), wb = ReadWav(dir.path + "/b.wav");
    const Wav ab = ReadWav(dir.path + "/ab.wav");
    ASSERT_GT(wa.samples.size(), 0u);
    if (wa.rate == 44100) {  // no resampler between: the very samples
      ASSERT_EQ(ab.samples.size(), wa.samples.size() + wb.samples.size());
      EXPECT_TRUE(std::equal(wa.samples.begin(), wa.samples.end(), ab.samples.begin()));
      EXPECT_TRUE(std::equal(wb.samples.begin(), wb.samples.end(),
                             ab.samples.begin() + long(wa.samples.size())));
    } else {  // one conversion through both: its length rounded once, not once a song
      ASSERT_NEAR(double(ab.samples.size()), double(wa.samples.size() + wb.samples.size()), 2);
    }
    // On both sides of the join the songs sound as they do alone: no silence put between.
    const size_t join = wa.samples.size();
    auto peak = [](const std::vector<int16_t>& v, size_t from, size_t to) {
      int p = 0;
      for (size_t i = from; i < to; i++) p = std::max(p, std::abs(int(v[i])));
      return p;
    };
    const size_t w = 8000;  // 4000 frames, the first note of b begins within them
    const int a_end = peak(wa.samples, join - w, join), b_start = peak(wb.samples, 0, w);
    EXPECT_GT(a_end, 1000);
    EXPECT_GT(b_start, 1000);
    EXPECT_NEAR(peak(ab.samples, join - w, join), a_end, a_end / 10);
    EXPECT_NEAR(peak(ab.samples, join, join + w), b_start, b_start / 10);
  }
}

// --positions beside --stems: the song's rows once, as for the mix.
TEST_F(PlayTest, StemsReportTheSongOnce) {
  const std::string song = Mod(QuietFourNotes());
  const Outcome mix = Run("--positions -o " + dir.path + "/m.wav " + song);
  const Outcome stems = Run("--positions --stems -o " + dir.path + "/s.wav " + song);
  ASSERT_EQ(mix.code, 0) << mix.err;
  ASSERT_EQ(stems.code, 0) << stems.err;
  EXPECT_GT(Lines(mix.out).size(), 60u);
  EXPECT_EQ(stems.out, mix.out);
}

}  // namespace
