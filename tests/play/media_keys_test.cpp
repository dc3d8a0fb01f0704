// snowstar-play as a media player on a session bus of its own, driven through playerctl.
#include <map>
#include <utility>

#include "play_harness.h"

namespace {

using namespace playtest;

bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The lines of `name: value` the script below prints, by name (the last of each).
std::map<std::string, std::string> Answers(const std::string& out) {
  std::map<std::string, std::string> a;
  for (const std::string& l : Lines(out)) {
    const size_t colon = l.find(": ");
    if (colon != std::string::npos) a[l.substr(0, colon)] = l.substr(colon + 2);
  }
  return a;
}

TEST_F(PlayTest, RemoteControlsReachTheLivePlayerOnTheSessionBus) {
  SKIP_WITHOUT_LIVE_PLAYBACK();
  if (!Have("dbus-run-session") || !Have("playerctl")) {
    GTEST_SKIP() << "dbus-run-session and playerctl are needed";
  }
  songfix::ModSong a = FourNoteSong();
  a.title = "first song";
  songfix::ModSong b = OneNoteSong();
  b.title = "";
  const std::string fa = Mod(a, "a song.mod"), fb = Mod(b, "b.mod");
  const std::string out = dir.path + "/answers";
  // Each step waits for its effect (a condition, polled), then prints what it saw.
  std::string script = R"sh(
pc() { playerctl -p snowstar "$@" 2>/dev/null; }
until_is() { # until_is WANT COMMAND...: polls until the command prints WANT (10 s at most)
  want=$1; shift; n=0
  while [ "$("$@")" != "$want" ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done
  echo "$want"
}
@PLAY@ --seconds 60 "@A@" "@B@" >/dev/null 2>play.err &
pid=$!
n=0; until pc status >/dev/null || [ $n -ge 200 ]; do sleep 0.05; n=$((n+1)); done
echo "names: $(playerctl -l 2>/dev/null | tr '\n' ' ')"
echo "status: $(pc status)"
echo "title: $(pc metadata xesam:title)"
echo "url: $(pc metadata xesam:url)"
echo "length: $(pc metadata mpris:length)"
echo "track: $(pc metadata xesam:trackNumber)"
pc pause; echo "paused: $(until_is Paused pc status)"
pc play; echo "played: $(until_is Playing pc status)"
pc play-pause; echo "toggled: $(until_is Paused pc status)"
pc play-pause; echo "toggled back: $(until_is Playing pc status)"
pc position 20; sleep 0.1
echo "set position: $(pc position | cut -d. -f1)"
pc position 10+; sleep 0.1
echo "seeked: $(pc position | cut -d. -f1)"
pc next; echo "next: $(until_is 2 pc metadata xesam:trackNumber)"
echo "untitled shows the file: $(pc metadata xesam:title)"
pc previous; echo "previous: $(until_is 1 pc metadata xesam:trackNumber)"
pc stop
n=0; while kill -0 $pid 2>/dev/null && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done
wait $pid; echo "exit: $?"
echo "stderr: $(cat play.err)"
)sh";
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"@PLAY@",
                                            std::string("SDL_AUDIODRIVER=dummy ") + SNOWSTAR_PLAY},
        {"@A@", fa},
        {"@B@", fb}}) {
    for (size_t k; (k = script.find(key)) != std::string::npos;)
      script.replace(k, key.size(), value);
  }
  const std::string run = dir.path + "/run.sh";
  {
    std::ofstream f(run);
    f << script;
  }
  const Outcome o =
      Shell("cd " + dir.path + " && DBUS_SESSION_BUS_ADDRESS= dbus-run-session -- sh " + run +
            " >" + out);
  const std::map<std::string, std::string> got = Answers(ReadAll(out));
  const auto at = [&](const std::string& k) { return got.count(k) ? got.at(k) : "(none)"; };
  EXPECT_NE(at("names").find("snowstar"), std::string::npos) << ReadAll(out) << o.err;
  EXPECT_EQ(at("status"), "Playing");
  EXPECT_EQ(at("title"), "first song");
  EXPECT_EQ(at("url"), "file://" + dir.path + "/a%20song.mod");
  EXPECT_GT(std::atoll(at("length").c_str()), 10000000);  // more than 10 s, in microseconds
  EXPECT_EQ(at("track"), "1");
  EXPECT_EQ(at("paused"), "Paused");
  EXPECT_EQ(at("played"), "Playing");
  EXPECT_EQ(at("toggled"), "Paused");
  EXPECT_EQ(at("toggled back"), "Playing");
  EXPECT_NEAR(std::atoi(at("set position").c_str()), 20, 1);
  EXPECT_NEAR(std::atoi(at("seeked").c_str()), 30, 1);
  EXPECT_EQ(at("next"), "2");
  EXPECT_EQ(at("untitled shows the file"), "b.mod");
  EXPECT_EQ(at("previous"), "1");
  EXPECT_EQ(at("exit"), "0");
  EXPECT_EQ(at("stderr"), "");
}

// Without a bus the player plays as before: one line says media keys are off, none
// under --quiet or when the bus is disabled.
TEST_F(PlayTest, WithoutASessionBusThePlayerPlaysAndSaysSoOnce) {
  SKIP_WITHOUT_LIVE_PLAYBACK();
  const std::string song = Mod(OneNoteSong());
  struct Case {
    std::string env, args;
    bool line;
  };
  const Case cases[] = {
      {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.path + "/no-bus XDG_RUNTIME_DIR=", "", true},
      {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.path + "/no-bus XDG_RUNTIME_DIR=", "-q ", false},
      {"DBUS_SESSION_BUS_ADDRESS= XDG_RUNTIME_DIR=" + dir.path, "", true},
      {"DBUS_SESSION_BUS_ADDRESS=disabled:", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env + " " + c.args);
    const Outcome o = RunWith(c.env, c.args + "--seconds 0.3 " + song);
    EXPECT_EQ(o.code, 0) << o.err;
    const std::vector<std::string> lines = Lines(o.err);
    if (c.line) {
      ASSERT_EQ(lines.size(), 1u) << o.err;
      EXPECT_NE(lines[0].find("media keys do not reach this player"), std::string::npos) << o.err;
    } else {
      EXPECT_EQ(o.err, "");
    }
  }
}

}  // namespace
