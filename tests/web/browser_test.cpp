// The built site in headless Chromium: still frames give snowstar-capture's lines, and
// their pictures at 1:1 equal the native PNGs pixel for pixel; the live page driven as a
// visitor's browsers drive it (tests/web/*.mjs over the DevTools protocol).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "browser_harness.h"
#include "host/web/pacer.h"
#include "pc/clock.h"
#include "pc/vga.h"
#include "tests/common/run_command.h"

namespace {

namespace fs = std::filesystem;
using namespace browsertest;

TEST_F(Browser, StillFramesMatchTheNativeCapture) {
  // The native lines of every frame; the last one is the end screen's last frame.
  std::string out;
  ASSERT_EQ(testutil::RunCommand(std::string("'") + SNOWSTAR_CAPTURE + "' --crc", out), 0) << out;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("frame ", 0) == 0) lines.push_back(l);
  ASSERT_GT(lines.size(), 1000u);
  const std::vector<size_t> frames = {75, 331, lines.size()};
  const std::string pngs = dir_ + "/native";
  ASSERT_EQ(testutil::RunCommand(std::string("'") + SNOWSTAR_CAPTURE + "' --frames 75,331," +
                                     std::to_string(lines.size()) + " --out '" + pngs + "'",
                                 out),
            0)
      << out;

  uintmax_t site_bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(SNOWSTAR_WEB_SITE))
    if (e.is_regular_file()) site_bytes += e.file_size();
  EXPECT_LE(site_bytes, 1200u * 1024) << "the site's files in all";

  Server server(SNOWSTAR_WEB_SITE);
  ASSERT_TRUE(server.up()) << "the file server did not start";
  for (size_t frame : frames) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const std::string url = server.url("frame=" + std::to_string(frame));
    std::string dom;
    testutil::RunCommand(Chromium("--virtual-time-budget=30000 --dump-dom '" + url + "'"), dom);
    const size_t at = dom.find("<pre id=\"stats\">");
    ASSERT_NE(at, std::string::npos) << dom;
    const size_t from = at + 16, to = dom.find('<', from);
    EXPECT_EQ(dom.substr(from, to - from), lines[frame - 1]);

    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05zu.png", frame);
    Image native, shot;
    ASSERT_TRUE(ReadPng(pngs + name, native));
    const std::string png = dir_ + "/shot.png";
    testutil::RunCommand(
        Chromium("--virtual-time-budget=30000 --window-size=" + std::to_string(native.width) + "," +
                 std::to_string(native.height) + " --screenshot='" + png + "' '" + url + "'"),
        out);
    ASSERT_TRUE(ReadPng(png, shot)) << out;
    ASSERT_EQ(shot.width, native.width);
    ASSERT_EQ(shot.height, native.height);
    size_t differ = 0;
    for (size_t i = 0; i < native.rgb.size(); ++i) differ += native.rgb[i] != shot.rgb[i];
    EXPECT_EQ(differ, 0u) << "bytes that differ from the native picture";
    fs::remove(png);
  }
}

// The live page driven over the browser's DevTools protocol by a script of tests/web:
// node SCRIPT PROFILE URL ARGS...; its exit status, and what it saw in out.
TEST_F(DrivenBrowser, TheShowStartsOnAKeyEndsOnEscAndPlaysAgain) {
  std::string out;
  EXPECT_EQ(Drive("live_check.mjs", "", out), 0) << out;
}

TEST_F(DrivenBrowser, StillsThePageCannotShowAreRefusedOnThePageWithinASecond) {
  std::string out;
  EXPECT_EQ(Drive("page_check.mjs", "refusals", out), 0) << out;
}

TEST_F(DrivenBrowser, AHiddenTabPausesSoundAndPicturesAndResumesWhereItStopped) {
  std::string out;
  EXPECT_EQ(Drive("page_check.mjs", "hidden", out), 0) << out;
}

TEST_F(DrivenBrowser, OnAPhoneThePictureLiesAlongTheLongSideAndATapStartsAndEnds) {
  std::string out;
  EXPECT_EQ(Drive("page_check.mjs", "phone", out), 0) << out;
}

// ?at=60: the greeting's last page, written out in full. The first picture is the
// capture's frame there (a capture whose Esc comes later).
TEST_F(DrivenBrowser, ALinkToAMomentHoldsTheCapturesFrameThereAndPlaysOnFromIt) {
  const uint64_t at = 60ull * pc::kClockHz;
  uint64_t frame = web::Pacer::FrameAt(at);  // frame N comes at retrace N + 1
  if (pc::RetraceStart(frame) == at) --frame;
  std::string out;
  ASSERT_EQ(testutil::RunCommand(std::string("'") + SNOWSTAR_CAPTURE + "' --crc --frames " +
                                     std::to_string(frame) + " --esc-at " +
                                     std::to_string(frame + 1) + " --no-progress",
                                 out),
            0)
      << out;
  const size_t line = out.find("frame " + std::to_string(frame) + " picture ");
  ASSERT_NE(line, std::string::npos) << out;
  const std::string expected = out.substr(line, out.find('\n', line) - line);
  EXPECT_EQ(Drive("page_check.mjs", "moment '" + expected + "'", out), 0) << out;
}

TEST_F(DrivenBrowser, WithBlendingTheShowPlaysWithItsSound) {
  std::string out;
  EXPECT_EQ(Drive("page_check.mjs", "blend", out), 0) << out;
}

TEST_F(DrivenBrowser, WithoutAnAudioWorkletTheSoundPlaysThroughAScriptNode) {
  std::string out;
  EXPECT_EQ(Drive("page_check.mjs", "no-worklet", out), 0) << out;
}

TEST_F(DrivenBrowser, WithoutAudioThePageSaysSoAndTheShowRunsOnTheAnimationFrames) {
  std::string out;
  EXPECT_EQ(Drive("page_check.mjs", "no-audio", out), 0) << out;
}

// The README's word on the site's size ("about N KB") is the size web.sh reports, its
// files' bytes together, to within the rounding of "about" (5%).
TEST(Site, TheReadmeSaysTheSitesSize) {
  const fs::path site = SNOWSTAR_WEB_SITE;
  if (!fs::exists(site / "index.html")) GTEST_SKIP() << "no site: build it with ./web.sh --build";
  uintmax_t bytes = 0;
  for (const auto& e : fs::directory_iterator(site))
    if (e.is_regular_file()) bytes += e.file_size();
  std::ifstream in(fs::path(SNOWSTAR_WEB_SITE).parent_path().parent_path() / "README.md");
  const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = readme.find("files (about ");
  ASSERT_NE(at, std::string::npos) << "the README no longer says the site's size";
  const double said_kb = std::atof(readme.c_str() + at + 13);
  const double kb = double(bytes) / 1024;
  EXPECT_NEAR(said_kb, kb, kb * 0.05)
      << "the README says about " << said_kb << " KB; the site is " << kb << " KB";
}

// What a shared link and a browser tab show: title, description, the logo picture, the
// star icon; every file named is in the site.
TEST(Site, NamesATitleADescriptionThePictureOfALinkAndTheIcon) {
  const fs::path site = SNOWSTAR_WEB_SITE;
  if (!fs::exists(site / "index.html")) GTEST_SKIP() << "no site: build it with ./web.sh --build";
  std::ifstream in(site / "index.html");
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto content = [&html](const std::string& attribute) {
    const size_t at = html.find(attribute);
    if (at == std::string::npos) return std::string();
    const size_t from = html.find("content=\"", at);
    if (from == std::string::npos) return std::string();
    return html.substr(from + 9, html.find('"', from + 9) - from - 9);
  };
  EXPECT_NE(html.find("<title>Snowstar"), std::string::npos);
  EXPECT_GT(content("name=\"description\"").size(), 40u);
  EXPECT_EQ(content("property=\"og:title\"").rfind("Snowstar", 0), 0u);
  EXPECT_GT(content("property=\"og:description\"").size(), 40u);
  const std::string picture = content("property=\"og:image\"");
  Image img;
  ASSERT_TRUE(ReadPng((site / picture).string(), img)) << "og:image " << picture;
  EXPECT_GE(img.width, 320) << "og:image " << picture;
  EXPECT_GE(img.height, 200) << "og:image " << picture;
  // The icons: the star, as snowstar-icon draws it, at the sizes the page names.
  for (const auto& [name, size] :
       {std::pair<std::string, int>{"icon-32.png", 32}, {"icon-256.png", 256}}) {
    EXPECT_NE(html.find("href=\"" + name + "\""), std::string::npos) << name;
    ASSERT_TRUE(ReadPng((site / name).string(), img)) << name;
    EXPECT_EQ(img.width, size);
    EXPECT_EQ(img.height, size);
    size_t lit = 0;
    for (size_t i = 0; i < img.rgb.size(); i += 3)
      lit += img.rgb[i] + img.rgb[i + 1] + img.rgb[i + 2] > 200;
    EXPECT_GT(lit, size_t(size * size / 10)) << name << ": no star drawn";
  }
}

// The show's page and the player's link to each other; the player's page has its own
// title and description, and loads the sound code the show's page does.
TEST(Site, TheShowAndThePlayerLinkToEachOther) {
  const fs::path site = SNOWSTAR_WEB_SITE;
  if (!fs::exists(site / "play.html")) GTEST_SKIP() << "no site: build it with ./web.sh --build";
  const auto read = [&site](const char* name) {
    std::ifstream in(site / name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string show = read("index.html"), player = read("play.html");
  EXPECT_NE(show.find("href=\"play.html\""), std::string::npos);
  EXPECT_NE(player.find("href=\"index.html\""), std::string::npos);
  EXPECT_NE(player.find("<title>Snowstar player"), std::string::npos);
  EXPECT_NE(player.find("name=\"description\""), std::string::npos);
  for (const std::string* page : {&show, &player}) {
    EXPECT_NE(page->find("<script src=\"sound.js\">"), std::string::npos);
    EXPECT_NE(page->find("<script src=\"snowstar.js\">"), std::string::npos);
  }
  for (const char* file : {"sound.js", "sound-worklet.js", "play.js", "play.css", "snowstar.mod"})
    EXPECT_TRUE(fs::exists(site / file)) << file;
}

}  // namespace
