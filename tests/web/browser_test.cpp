// The built site in headless Chromium: still frames give snowstar-capture's lines, and
// their pictures at 1:1 equal the native PNGs pixel for pixel; the live page driven as a
// visitor's browsers drive it (tests/web/*.mjs over the DevTools protocol).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/web/pacer.h"
#include "pc/clock.h"
#include "pc/vga.h"
#include "tests/common/run_command.h"

namespace fs = std::filesystem;

namespace {

constexpr char kChromium[] = "/usr/bin/chromium";

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool ReadPng(const std::string& path, Image& img) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path.c_str())) return false;
  p.format = PNG_FORMAT_RGB;
  img.width = int(p.width);
  img.height = int(p.height);
  img.rgb.resize(PNG_IMAGE_SIZE(p));
  const bool ok = png_image_finish_read(&p, nullptr, img.rgb.data(), 0, nullptr) != 0;
  png_image_free(&p);
  return ok;
}

int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool Listening(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// A static file server on 127.0.0.1 for the duration of a test.
class Server {
 public:
  Server(const std::string& dir) {
    port_ = FreePort();
    pid_ = fork();
    if (pid_ == 0) {
      const std::string port = std::to_string(port_);
      std::freopen("/dev/null", "w", stderr);
      std::freopen("/dev/null", "w", stdout);
      execlp("python3", "python3", "-m", "http.server", port.c_str(), "--bind", "127.0.0.1",
             "--directory", dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100 && pid_ > 0 && !Listening(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool up() const { return pid_ > 0 && Listening(port_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/index.html"; }
  std::string url(const std::string& query) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/index.html?" + query;
  }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kChromium, X_OK) != 0)
      GTEST_SKIP() << "no " << kChromium << ": install chromium to run this test";
    if (std::system("command -v em++ >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "no emscripten (em++): install it (./web.sh does) to build the site";
    if (!fs::exists(fs::path(SNOWSTAR_WEB_SITE) / "snowstar.wasm"))
      GTEST_SKIP() << "no site at " << SNOWSTAR_WEB_SITE << ": build it with ./web.sh --build";
    char tmpl[] = "/tmp/snowstar-web-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (dir_.empty()) return;
    // A browser's helper processes may still be writing into its profile for a moment
    // after the browser itself has gone: try again until the folder is removed.
    std::error_code error;
    for (int attempt = 0; attempt < 50; ++attempt) {
      fs::remove_all(dir_, error);
      if (!error && !fs::exists(dir_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "cannot remove " << dir_ << ": " << error.message();
  }

  // Chromium with a fresh profile each time, nothing fetched from elsewhere.
  std::string Chromium(const std::string& args, const std::string& profile = "") {
    static int run = 0;
    std::string cmd = std::string(kChromium) +
                      " --headless=new --disable-gpu --no-first-run"
                      " --disable-background-networking --disable-component-update --disable-sync"
                      " --disable-quic --force-device-scale-factor=1 --hide-scrollbars"
                      " --user-data-dir='" +
                      (profile.empty() ? dir_ + "/profile" + std::to_string(run++) : profile) +
                      "' ";
    if (geteuid() == 0) cmd += "--no-sandbox ";
    return cmd + args;
  }

  std::string dir_;
};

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
  EXPECT_LE(site_bytes, 2u * 1024 * 1024) << "the site's files in all";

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
class DrivenBrowser : public Browser {
 protected:
  int Drive(const std::string& script, const std::string& args, std::string& out) {
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
      out = "no node to drive the browser";
      return -1;
    }
    Server server(SNOWSTAR_WEB_SITE);
    if (!server.up()) {
      out = "the file server did not start";
      return -1;
    }
    const std::string profile = dir_ + "/driven";
    const pid_t browser = fork();
    if (browser == 0) {
      const std::string cmd =
          "exec " + Chromium("--remote-debugging-port=0 about:blank", profile) + " >/dev/null 2>&1";
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (browser < 0) return -1;
    for (int i = 0; i < 200 && !fs::exists(profile + "/DevToolsActivePort"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int status = testutil::RunCommand("node '" + std::string(SNOWSTAR_SOURCE_DIR) +
                                                "/tests/web/" + script + "' '" + profile + "' '" +
                                                server.url() + "' " + args,
                                            out);
    kill(browser, SIGTERM);
    waitpid(browser, nullptr, 0);
    std::printf("%s", out.c_str());  // what the visitor saw, for the log
    return status;
  }
  void SetUp() override {
    Browser::SetUp();
    if (!IsSkipped() && std::system("command -v node >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "no node to drive the browser";
  }
};

// The live page as a visitor meets it.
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
  for (const auto& [name, size] : {std::pair<std::string, int>{"icon-32.png", 32}, {"icon-256.png", 256}}) {
    EXPECT_NE(html.find("href=\"" + name + "\""), std::string::npos) << name;
    ASSERT_TRUE(ReadPng((site / name).string(), img)) << name;
    EXPECT_EQ(img.width, size);
    EXPECT_EQ(img.height, size);
    size_t lit = 0;
    for (size_t i = 0; i < img.rgb.size(); i += 3) lit += img.rgb[i] + img.rgb[i + 1] + img.rgb[i + 2] > 200;
    EXPECT_GT(lit, size_t(size * size / 10)) << name << ": no star drawn";
  }
}

}  // namespace
