// snowstar-play's keys and status line, under a pseudo-terminal with SDL's dummy device.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "play_harness.h"

namespace {

using namespace playtest;
using Clock = std::chrono::steady_clock;

class Terminal {
 public:
  // Starts the program on a terminal of the given width.
  Terminal(const std::vector<std::string>& args, int columns) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = 24;
    pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      std::vector<char*> argv;
      std::string exe = SNOWSTAR_PLAY;
      argv.push_back(exe.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  bool started() const { return pid_ > 0; }
  void Type(const std::string& keys) { ASSERT_EQ(write(fd_, keys.data(), keys.size()), ssize_t(keys.size())); }
  // Collects what the program prints for the given time.
  void Read(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buf[4096];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return;
        text_.append(buf, size_t(n));
      }
    }
  }
  // The status lines drawn since the last call, as plain text.
  std::vector<std::string> Statuses() {
    std::vector<std::string> out;
    const std::string fresh = text_.substr(taken_);
    taken_ = text_.size();
    std::stringstream s(fresh);
    std::string part;
    static const std::regex escapes("\x1b\\[[0-9;?]*[A-Za-z]");
    while (std::getline(s, part, '\r')) {
      part = std::regex_replace(part, escapes, "");
      if (part.find('\n') != std::string::npos) part = part.substr(0, part.find('\n'));
      if (!part.empty()) out.push_back(part);
    }
    return out;
  }
  int Wait() {
    int status = 0;
    for (int k = 0; k < 1500; k++) {  // up to 15 s on a loaded machine
      Read(0.01);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -2;
  }

 private:
  int fd_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string text_;
  size_t taken_ = 0;
};

// Seconds shown by a status line ("paused 0:12/..." or "0:12/..."), -1 if none.
int ShownSeconds(const std::string& line) {
  static const std::regex time("(?:paused )?([0-9]+):([0-9]{2})/");
  std::smatch m;
  if (!std::regex_search(line, m, time)) return -1;
  return std::stoi(m[1]) * 60 + std::stoi(m[2]);
}

// Columns a line takes: its UTF-8 code points.
size_t Columns(const std::string& line) {
  size_t n = 0;
  for (unsigned char c : line) n += (c & 0xC0) != 0x80;
  return n;
}

TEST_F(PlayTest, KeysPauseAndSeekUnderATerminal) {
  const std::string file = Mod(FourNoteSong());
  const auto t0 = Clock::now();
  Terminal term({"--loops", "10000", file}, 40);
  ASSERT_TRUE(term.started());
  // Sound starts at once, however many playings were asked for.
  int shown = -1;
  while (shown < 1 && Clock::now() - t0 < std::chrono::seconds(6)) {
    term.Read(0.1);
    for (const std::string& s : term.Statuses()) shown = std::max(shown, ShownSeconds(s));
  }
  ASSERT_GE(shown, 1);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 4.0);

  term.Type(" ");
  term.Read(0.3);
  term.Statuses();
  term.Read(1.5);
  const std::vector<std::string> paused = term.Statuses();
  ASSERT_FALSE(paused.empty());
  const int at = ShownSeconds(paused.front());
  for (const std::string& s : paused) {
    EXPECT_NE(s.find("paused"), std::string::npos) << s;
    EXPECT_EQ(ShownSeconds(s), at) << s;  // time stands still
  }

  term.Type(" ");
  term.Type("\x1b[C");  // Right: 10 s on
  term.Read(0.6);
  int after = -1;
  for (const std::string& s : term.Statuses()) after = std::max(after, ShownSeconds(s));
  EXPECT_GE(after, at + 9);
  EXPECT_LE(after, at + 12);

  term.Type("\x1b[D");  // Left: 10 s back
  term.Read(0.6);
  int back = -1;
  for (const std::string& s : term.Statuses()) back = ShownSeconds(s);
  EXPECT_GE(back, after - 11);
  EXPECT_LE(back, after - 8);

  term.Type("h");
  term.Read(0.3);
  term.Type("q");
  EXPECT_EQ(term.Wait(), 0);
  for (const std::string& s : term.Statuses()) {
    if (ShownSeconds(s) >= 0) {
      EXPECT_LE(Columns(s), 39u) << s;  // fits the 40 columns
    }
  }
}

TEST_F(PlayTest, StatusLineFitsEveryWidth) {
  songfix::ModSong song = FourNoteSong();
  song.title = "a title long enough to be cut";
  const std::string file = Mod(song);
  for (int columns : {20, 40, 80, 200}) {
    Terminal term({"--seconds", "0.6", file}, columns);
    ASSERT_TRUE(term.started());
    EXPECT_EQ(term.Wait(), 0);
    const std::vector<std::string> lines = term.Statuses();
    ASSERT_FALSE(lines.empty()) << columns;
    for (const std::string& s : lines) EXPECT_LT(Columns(s), size_t(columns)) << columns << ": " << s;
    if (columns >= 80) {
      EXPECT_NE(lines.back().find("a title"), std::string::npos) << lines.back();
    }
    if (columns >= 40) {
      EXPECT_NE(lines.back().find("row"), std::string::npos) << lines.back();
    }
  }
}

TEST_F(PlayTest, NoWavStreamOntoATerminal) {
  Terminal term({"-o", "-", Mod(OneNoteSong())}, 80);
  ASSERT_TRUE(term.started());
  EXPECT_EQ(term.Wait(), 1);
  const std::vector<std::string> lines = term.Statuses();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find("which is a terminal"), std::string::npos) << lines.front();
}

}  // namespace
