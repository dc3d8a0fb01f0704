// snowstar-play's live screen as a terminal shows it: the program run in a tmux pane of a
// private tmux server, its pane read as text.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "play_harness.h"

namespace {

using namespace playtest;

// A tmux server of the test's own, one pane running the program.
class Pane {
 public:
  Pane(const std::string& dir, const std::string& command, int columns, int rows)
      : socket_(dir + "/tmux.socket") {
    // The pane stays after the program ends, so that its last screen can be read.
    ok_ = Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
               std::to_string(rows) + " " + Quote("exec " + command)) &&
          Tmux("set-option -g remain-on-exit on");
  }
  ~Pane() { Tmux("kill-server"); }
  bool ok() const { return ok_; }
  void Keys(const std::string& keys) { Tmux("send-keys -l " + Quote(keys)); }
  // The pane's text, with the lines scrolled out of it (a resize as the pane starts may
  // push its first lines there).
  std::string Screen() {
    std::string text;
    testutil::RunCommand("tmux -S " + socket_ + " capture-pane -p -J -S -", text);
    return text;
  }
  // Waits (10 s at most) until the screen holds `text`; the screen then.
  std::string WaitFor(const std::string& text) {
    std::string screen;
    for (int i = 0; i < 500; i++) {
      screen = Screen();
      if (screen.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return screen;
  }
  // Waits until the program has ended (10 s at most).
  bool WaitForExit() {
    for (int i = 0; i < 500; i++) {
      std::string dead;
      testutil::RunCommand("tmux -S " + socket_ + " display-message -p '#{pane_dead}'", dead);
      if (dead.rfind("1", 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  static std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  bool Tmux(const std::string& args) {
    std::string out;
    return testutil::RunCommand("tmux -S " + socket_ + " " + args, out) == 0;
  }
  std::string socket_;
  bool ok_ = false;
};

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::string Program() {
  std::string p = "env SDL_AUDIODRIVER=dummy DBUS_SESSION_BUS_ADDRESS=disabled: ";
  p += SNOWSTAR_PLAY;
  return p;
}

#define NEED_TMUX()             \
  SKIP_WITHOUT_LIVE_PLAYBACK(); \
  if (!HaveTmux()) GTEST_SKIP() << "tmux is needed"

TEST_F(PlayTest, TheStatusLineNamesTheFileAndTheTitleBesideIt) {
  NEED_TMUX();
  songfix::ModSong titled = FourNoteSong();
  titled.title = "a title";
  songfix::ModSong untitled = FourNoteSong();
  untitled.title = "";
  const std::string a = Mod(titled, "first-file.mod"), b = Mod(untitled, "second-file.mod");
  for (int columns : {30, 50, 100}) {
    SCOPED_TRACE(columns);
    Pane pane(dir.path, Program() + " --seconds 30 " + a + " " + b, columns, 10);
    ASSERT_TRUE(pane.ok());
    std::string screen = pane.WaitFor(columns >= 50 ? "first-f" : "row");
    if (columns >= 100) {
      EXPECT_NE(screen.find("first-file.mod  ["), std::string::npos) << screen;
      EXPECT_NE(screen.find("]  a title"), std::string::npos) << screen;
    } else if (columns >= 50) {  // the name before the meters and the title, cut to the width
      EXPECT_NE(screen.find("first-f"), std::string::npos) << screen;
      EXPECT_EQ(screen.find("a title"), std::string::npos) << screen;
    } else {  // the time and the position come first
      EXPECT_NE(screen.find("row"), std::string::npos) << screen;
    }
    if (columns >= 50) {
      pane.Keys("n");
      screen = pane.WaitFor("2/2");
      EXPECT_NE(screen.find("2/2  second-f"), std::string::npos) << screen;
    }
    if (columns >= 100) {
      EXPECT_NE(screen.find("second-file.mod  ["), std::string::npos) << screen;
    }
    EXPECT_EQ(screen.find("untitled"), std::string::npos) << screen;  // the name says it
    for (const std::string& line : Lines(screen)) {
      size_t cols = 0;
      for (char c : line) cols += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      EXPECT_LT(cols, size_t(columns)) << line;
    }
    pane.Keys("q");
    EXPECT_TRUE(pane.WaitForExit());
  }
}

TEST_F(PlayTest, TheLivePlayerListsTheSkippedFilesAfterTheLastSong) {
  NEED_TMUX();
  const std::string text = dir.Write("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
  songfix::ModSong short_song = OneNoteSong();
  const std::string ends = Mod(short_song, "ends-early.mod");
  const std::string missing = dir.path + "/missing.mod";
  Pane pane(dir.path,
            Program() + " --seek 8 --loops 1 --seconds 0.3 " + missing + " " + ends + " " + text +
                " " + Mod(ThreeOrderSong(), "long.mod"),
            120, 20);
  ASSERT_TRUE(pane.ok());
  ASSERT_TRUE(pane.WaitForExit());
  const std::vector<std::string> lines = Lines(pane.Screen());

  // The status line of the song played, then the skipped files, nothing of them before.
  size_t status = lines.size(), no_module = lines.size(), list = lines.size();
  for (size_t k = 0; k < lines.size(); k++) {
    if (lines[k].find("long.mod") != std::string::npos && status == lines.size()) status = k;
    if (lines[k].find("no module: '" + text + "'") != std::string::npos) no_module = k;
    if (lines[k] == "snowstar-play: skipped 2 files:") list = k;
  }
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  ASSERT_LT(status, lines.size()) << all;
  EXPECT_GT(no_module, status) << all;
  ASSERT_GT(list, status) << all;
  ASSERT_LT(list + 2, lines.size()) << all;
  EXPECT_EQ(lines[list + 1].rfind("  '" + missing + "': ", 0), 0u) << all;
  EXPECT_EQ(lines[list + 2], "  '" + ends + "': ends at 0:0" + Millis(RowSeconds(64)) + " (" +
                                 Millis(RowSeconds(64)) + " s), before --seek")
      << all;
  EXPECT_EQ(all.find("skipping"), std::string::npos) << all;
}

TEST_F(PlayTest, RendersStillSayEachSkipAsTheyMeetIt) {
  const std::string missing = dir.path + "/missing.mod";
  const Outcome o = Run("-o " + dir.path + "/x.wav " + missing + " " + Mod(OneNoteSong()));
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err.rfind("snowstar-play: skipping '" + missing + "': ", 0), 0u) << o.err;
}

TEST_F(PlayTest, TheCardViewHasColumnHeads) {
  NEED_TMUX();
  Pane pane(dir.path, Program() + " --seconds 30 " + Mod(FourNoteSong()), 100, 24);
  ASSERT_TRUE(pane.ok());
  pane.WaitFor("ord ");
  pane.Keys("vvv");
  const std::string screen = pane.WaitFor("voices active");
  const std::vector<std::string> lines = Lines(screen);
  size_t head = lines.size();
  for (size_t k = 0; k < lines.size(); k++) {
    if (lines[k].rfind("vc r    Hz vol pn", 0) == 0) head = k;
  }
  ASSERT_LT(head + 1, lines.size()) << screen;
  EXPECT_EQ(lines[head + 1].rfind("01 * ", 0), 0u) << screen;  // voice 1 runs, under its head
  // A head above every column of voices.
  size_t heads = 0;
  for (size_t at = 0; (at = lines[head].find("vc r", at)) != std::string::npos; at++) heads++;
  EXPECT_EQ(heads, 4u) << lines[head];  // 99 columns (one spare) take four of 20
  pane.Keys("q");
  EXPECT_TRUE(pane.WaitForExit());
}

TEST_F(PlayTest, ThePatternViewSaysHowManyChannelsAreOutOfSight) {
  NEED_TMUX();
  songfix::ModSong eight = OneNoteSong();
  eight.signature = "8CHN";
  eight.patterns.clear();
  eight.patterns.emplace_back(8);
  for (int c = 0; c < 8; c++) eight.patterns[0].at(0, c) = {428, 1, 0, 0};
  const std::string file = Mod(eight, "eight.mod");
  struct Case {
    int columns;
    const char* says;  // "" nothing: every channel fits
  };
  for (const Case& c : {Case{50, "channels 1-3 of 8 shown; 5 out of sight"},
                        Case{80, "channels 1-5 of 8 shown; 3 out of sight"}, Case{130, ""}}) {
    SCOPED_TRACE(c.columns);
    Pane pane(dir.path, Program() + " --seconds 30 " + file, c.columns, 24);
    ASSERT_TRUE(pane.ok());
    pane.WaitFor("ord ");
    pane.Keys("vv");
    // An empty cell: the pattern view is up (its rows after the first hold no notes).
    const std::string screen = pane.WaitFor(*c.says != 0 ? c.says : "|... .. .. ...");
    ASSERT_NE(screen.find("|... .. .. ..."), std::string::npos) << screen;
    if (*c.says != 0) {
      EXPECT_NE(screen.find(c.says), std::string::npos) << screen;
    } else {
      EXPECT_EQ(screen.find("out of sight"), std::string::npos) << screen;
    }
    pane.Keys("q");
    EXPECT_TRUE(pane.WaitForExit());
  }
}

TEST_F(PlayTest, NextTuneOnASongOfOneTuneSaysThereIsNoOther) {
  NEED_TMUX();
  Pane pane(dir.path, Program() + " --seconds 30 " + Mod(ThreeOrderSong()), 100, 24);
  ASSERT_TRUE(pane.ok());
  pane.WaitFor("0:01/");
  pane.Keys(">");
  const std::string screen = pane.WaitFor("one tune");
  EXPECT_NE(screen.find("snowstar-play: this song has one tune; there is no other to go to"),
            std::string::npos)
      << screen;
  // It plays on where it was, not from the start again.
  const std::string later = pane.WaitFor("0:02/");
  EXPECT_NE(later.find("0:02/"), std::string::npos) << later;
  pane.Keys("q");
  EXPECT_TRUE(pane.WaitForExit());
}

TEST_F(PlayTest, NextTuneOnTheLastTuneSaysItIsTheLast) {
  NEED_TMUX();
  Pane pane(dir.path, Program() + " --seconds 30 --subsong 2 " + Mod(TwoTuneSong()), 100, 24);
  ASSERT_TRUE(pane.ok());
  pane.WaitFor("ord 2");
  pane.Keys(">");
  const std::string screen = pane.WaitFor("is the last");
  EXPECT_NE(screen.find("snowstar-play: tune 2 of 2 is the last; there is none after it"),
            std::string::npos)
      << screen;
  pane.Keys("q");
  EXPECT_TRUE(pane.WaitForExit());
}

// Played live through SDL's disk driver, which takes the sound at the pace of a device:
// between two songs there is no more silence than the second holds at its start.
TEST_F(PlayTest, LiveTheNextSongFollowsWithoutAGap) {
  SKIP_WITHOUT_LIVE_PLAYBACK();
  const std::string song = Mod(OneNoteSong());
  const std::string raw = dir.path + "/device.raw", wav = dir.path + "/alone.wav";
  ASSERT_EQ(Run("--seconds 1.5 -o " + wav + " " + song).code, 0);
  const Wav alone = ReadWav(wav);
  size_t lead = 0;  // the song's own silence before its first note
  while (lead < alone.samples.size() / 2 && alone.samples[2 * lead] == 0 &&
         alone.samples[2 * lead + 1] == 0)
    lead++;
  ASSERT_LT(lead, alone.samples.size() / 2);
  const Outcome o = RunWith("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + raw,
                            "--seconds 1.5 " + song + " " + song + " " + song);
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string bytes = ReadAll(raw);
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  const size_t frames = s.size() / 2;
  size_t first = 0, last = frames;
  while (first < frames && s[2 * first] == 0 && s[2 * first + 1] == 0) first++;
  while (last > first && s[2 * (last - 1)] == 0 && s[2 * (last - 1) + 1] == 0) last--;
  ASSERT_GT(last - first, frames / 2);
  size_t longest = 0, run = 0;
  for (size_t f = first; f < last; f++) {
    run = s[2 * f] == 0 && s[2 * f + 1] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // The device's rate is the render's here (44100 Hz); 10 ms of room for its blocks.
  EXPECT_LE(longest, lead + 441) << "lead " << lead;
  EXPECT_GE(last - first, size_t(4.3 * 44100));  // three songs' sound, end to end
}

}  // namespace
