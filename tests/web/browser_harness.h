// The built site in headless Chromium: a file server on 127.0.0.1, Chromium with a
// fresh profile, and the pages driven over the DevTools protocol by the scripts of
// tests/web (node SCRIPT PROFILE URL ARGS...).
#pragma once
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
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/common/run_command.h"

namespace browsertest {

namespace fs = std::filesystem;

constexpr char kChromium[] = "/usr/bin/chromium";

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

inline bool ReadPng(const std::string& path, Image& img) {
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

inline int FreePort() {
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

inline bool Listening(int port) {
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
  std::string url(const char* page = "index.html") const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + page;
  }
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

class DrivenBrowser : public Browser {
 protected:
  // site: the folder served (the built site by default); page: the one the script opens.
  int Drive(const std::string& script, const std::string& args, std::string& out,
            const std::string& site = SNOWSTAR_WEB_SITE, const char* page = "index.html") {
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
      out = "no node to drive the browser";
      return -1;
    }
    Server server(site);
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
    const int status =
        testutil::RunCommand("node '" + std::string(SNOWSTAR_SOURCE_DIR) + "/tests/web/" + script +
                                 "' '" + profile + "' '" + server.url(page) + "' " + args,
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
}  // namespace browsertest
