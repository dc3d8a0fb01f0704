// The player's page (play.html) in headless Chromium: its crc line equals snowstar-play
// --crc's for a MOD, an S3M and an XM; a picked file plays, a bad one gets snowstar-play's
// line; seeks, pause, the other keys, the list and its loops, a hidden tab, a script
// node, no sound and a phone's window (play_check.mjs).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser_harness.h"
#include "tests/common/read_file.h"
#include "tests/common/run_command.h"
#include "web_songs.h"

namespace {

namespace fs = std::filesystem;
using namespace browsertest;

// The site's files (with the show's music, snowstar.mod) and the test's songs in one folder:
// the songs are served beside the page.
class PlayerPage : public DrivenBrowser {
 protected:
  void SetUp() override {
    DrivenBrowser::SetUp();
    if (IsSkipped()) return;
    site_ = dir_ + "/site";
    fs::create_directories(site_);
    for (const auto& e : fs::directory_iterator(SNOWSTAR_WEB_SITE))
      fs::create_symlink(e.path(), site_ + "/" + e.path().filename().string());
    Write("chords.s3m", websongs::ChordsS3m());
    Write("envelope.xm", websongs::EnvelopeXm());
    Write("notes.txt", songfix::Bytes(500, 'a'));
  }
  void Write(const std::string& name, const songfix::Bytes& bytes) {
    const std::string path = site_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  // snowstar-play run in the songs' folder, so that it names them as the page does.
  std::string Play(const std::string& args) {
    std::string out;
    testutil::RunCommand("cd '" + site_ + "' && '" + SNOWSTAR_PLAY + "' " + args, out);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  int Check(const std::string& args, std::string& out) {
    return Drive("play_check.mjs", args, out, site_, "play.html");
  }
  std::string site_;
};

TEST_F(PlayerPage, TheCrcLineIsSnowstarPlaysForAModAnS3mAndAnXm) {
  Server server(site_);
  ASSERT_TRUE(server.up()) << "the file server did not start";
  for (const char* song : {"snowstar.mod", "chords.s3m", "envelope.xm"}) {
    SCOPED_TRACE(song);
    const std::string expected = Play(std::string("--crc ") + song);
    ASSERT_EQ(expected.rfind("crc ", 0), 0u) << expected;
    std::string dom;
    testutil::RunCommand(Chromium("--virtual-time-budget=60000 --dump-dom '" +
                                  server.url("play.html") + "?song=" + song + "&crc'"),
                         dom);
    const size_t at = dom.find("<pre id=\"stats\">");
    ASSERT_NE(at, std::string::npos) << dom;
    const size_t from = at + 16, to = dom.find('<', from);
    EXPECT_EQ(dom.substr(from, to - from), expected);
  }
}

// A song the page cannot fetch, or one from elsewhere (a link cannot make the page reach
// another site), gets its line in #stats.
TEST_F(PlayerPage, ASongMissingOrFromElsewhereIsSaidInStats) {
  Server server(site_);
  ASSERT_TRUE(server.up()) << "the file server did not start";
  for (const auto& [song, line] :
       {std::pair<std::string, std::string>{"missing.mod", "cannot fetch 'missing.mod': 404 "},
        {"https://example.org/a.mod", "'https://example.org/a.mod' is not served beside the page"},
        {"//example.org/a.mod", "'//example.org/a.mod' is not served beside the page"}}) {
    SCOPED_TRACE(song);
    std::string dom;
    testutil::RunCommand(Chromium("--virtual-time-budget=10000 --dump-dom '" +
                                  server.url("play.html") + "?song=" + song + "&crc'"),
                         dom);
    const size_t at = dom.find("<pre id=\"stats\">");
    ASSERT_NE(at, std::string::npos) << dom;
    EXPECT_EQ(dom.substr(at + 16, line.size()), line);
  }
}

TEST_F(PlayerPage, APickedFilePlaysAndABadOneGetsSnowstarPlaysLine) {
  // snowstar-play's line for the bad file of a list, without its "snowstar-play: ".
  const std::string said = Play("--crc notes.txt chords.s3m");
  const std::string prefix = "snowstar-play: ";
  const size_t at = said.find(prefix + "skipping 'notes.txt'");
  ASSERT_NE(at, std::string::npos) << said;
  const std::string line =
      said.substr(at + prefix.size(), said.find('\n', at) - at - prefix.size());
  std::string out;
  EXPECT_EQ(
      Check("picked '" + site_ + "/notes.txt' \"" + line + "\" '" + site_ + "/chords.s3m'", out), 0)
      << out;
}

TEST_F(PlayerPage, SeeksByKeyAndBarPausesAndTheTerminalPlayersKeysWork) {
  std::string out;
  EXPECT_EQ(Check("seek chords.s3m", out), 0) << out;
}

TEST_F(PlayerPage, ADroppedFileJoinsTheListNAndPChangeTheFileAndTheListLoops) {
  std::string out;
  EXPECT_EQ(Check("list '" + site_ + "/envelope.xm' '" + site_ + "/chords.s3m'", out), 0) << out;
}

TEST_F(PlayerPage, WithoutAnAudioWorkletTheSongPlaysThroughAScriptNode) {
  std::string out;
  EXPECT_EQ(Check("no-worklet envelope.xm", out), 0) << out;
}

TEST_F(PlayerPage, AHiddenTabPausesTheSongAndShownAgainItCarriesOn) {
  std::string out;
  EXPECT_EQ(Check("hidden chords.s3m", out), 0) << out;
}

TEST_F(PlayerPage, WithoutAudioTheSongPlaysSilentlyAndThePageSaysSo) {
  std::string out;
  EXPECT_EQ(Check("no-audio envelope.xm", out), 0) << out;
}

TEST_F(PlayerPage, OnAPhoneThePageFitsAndATapOnPlayStartsTheSound) {
  std::string out;
  EXPECT_EQ(Check("phone envelope.xm", out), 0) << out;
}

}  // namespace
