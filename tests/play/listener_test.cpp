// snowstar-play for listeners: several files, where to begin, channels, gain, outputs.
#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "flac_decode.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "play_harness.h"
#include "playback/module.h"
#include "playback/run.h"

namespace {

using namespace playtest;
using songfix::Bytes;

std::vector<std::string> Rows(const Outcome& o) { return Lines(o.out); }

TEST_F(PlayTest, SeveralFilesAndAPlaylistPlayOneAfterAnother) {
  const std::string a = Mod(OneNoteSong(), "a.mod");
  const std::string b = Mod(ThreeOrderSong(), "b.mod");
  const Outcome two = Run("--positions " + a + " " + b);
  ASSERT_EQ(two.code, 0) << two.err;
  const std::vector<std::string> rows = Rows(two);
  ASSERT_EQ(rows.size(), 64u + 192u);
  EXPECT_EQ(rows[64], Millis(RowSeconds(0)) + " 0 0");  // the second file starts afresh
  EXPECT_EQ(rows[64 + 64].substr(5), " 1 0");           // 7.700 s on, at order 1

  // One path a line, comments and blank lines skipped, relative to the list's folder.
  const std::string list_text = "# two songs\n\na.mod\n  b.mod  \n";
  const std::string list = dir.Write("list.txt", Bytes(list_text.begin(), list_text.end()));
  EXPECT_EQ(Run("--positions --playlist " + list).out, two.out);
  const Outcome shuffled = Run("--shuffle --positions --playlist " + list);
  EXPECT_EQ(Rows(shuffled).size(), rows.size());

  // Rendered one after another into one file.
  const std::string wav = dir.path + "/both.wav";
  ASSERT_EQ(Run("-o " + wav + " " + a + " " + b).code, 0);
  EXPECT_NEAR(double(ReadWav(wav).samples.size() / 2) / 44100, RowSeconds(64) + RowSeconds(192),
              0.002);
}

TEST_F(PlayTest, StartBeginsAtAnOrderPosition) {
  const std::string file = Mod(ThreeOrderSong());
  const Outcome o = Run("--start 1 --positions " + file);
  ASSERT_EQ(o.code, 0) << o.err;
  const std::vector<std::string> rows = Rows(o);
  // Orders 1, 2 and then 0: the song ends where a row would come again.
  ASSERT_EQ(rows.size(), 192u);
  EXPECT_EQ(rows[0], Millis(RowSeconds(0)) + " 1 0");
  EXPECT_EQ(rows[64].substr(5), " 2 0");
  EXPECT_EQ(rows[128].substr(6), " 0 0");
  const Outcome past = Run("--start 3 --positions " + file);
  EXPECT_EQ(past.code, 1);
  EXPECT_NE(past.err.find("past the last order position"), std::string::npos) << past.err;
}

TEST_F(PlayTest, MuteAndSoloChooseTheChannelsHeard) {
  const std::string file = Mod(FourNoteSong());
  auto render = [&](const std::string& args) {
    const std::string wav = dir.path + "/m.wav";
    const Outcome o = Run(args + " --gain -12 -o " + wav + " " + file);
    EXPECT_EQ(o.code, 0) << args << ": " << o.err;
    return ReadWav(wav);
  };
  const double whole = Rms(render(""));
  EXPECT_GT(whole, 1000);
  EXPECT_EQ(Peak(render("--mute 1-4")), 0);  // every channel muted: silence
  EXPECT_EQ(Peak(render("--solo 2 --mute 2")), 0);
  const double solo = Rms(render("--solo 1"));
  EXPECT_GT(solo, 100);
  EXPECT_LT(solo, whole * 0.8);
  const double three = Rms(render("--mute 1"));
  EXPECT_GT(three, solo);
  EXPECT_LT(three, whole);
  for (const char* bad : {"--mute 0", "--mute 33", "--solo 3-1", "--mute x", "--mute 1,,2"}) {
    EXPECT_EQ(Run(std::string(bad) + " " + file).code, 1) << bad;
  }
}

TEST_F(PlayTest, GainLowersTheLevelByItsDecibels) {
  const std::string file = Mod(OneNoteSong());
  const std::string a = dir.path + "/a.wav", b = dir.path + "/b.wav";
  ASSERT_EQ(Run("--gain 0 -o " + a + " " + file).code, 0);
  ASSERT_EQ(Run("--gain -6 -o " + b + " " + file).code, 0);
  const double ratio_db = 20 * std::log10(Rms(ReadWav(b)) / Rms(ReadWav(a)));
  EXPECT_NEAR(ratio_db, -6.0, 0.05);
}

TEST_F(PlayTest, StereoZeroIsMono) {
  const std::string file = Mod(FourNoteSong());
  const std::string wav = dir.path + "/mono.wav";
  ASSERT_EQ(Run("--stereo 0 -o " + wav + " " + file).code, 0);
  const Wav w = ReadWav(wav);
  ASSERT_GT(Peak(w), 1000);
  for (size_t f = 0; f < w.samples.size() / 2; f++)
    ASSERT_EQ(w.samples[2 * f], w.samples[2 * f + 1]);
}

// The card's own 16-bit output for the song, taken in this process from the machine's
// audio (which saturates), as snowstar-play's renders were before it had levels.
std::vector<int16_t> CardOutput(const std::string& path) {
  std::vector<int16_t> out;
  play::Input input;
  play::Sniff sniff;
  std::string error;
  pc::Host host;
  uint64_t frames_seen = 0;
  host.card.audio = [&](const int16_t* stereo, size_t frames, double rate_hz) {
    const uint64_t allowed = play::FramesAllowed(rate_hz);
    if (frames_seen >= allowed) return;
    frames = size_t(std::min<uint64_t>(frames, allowed - frames_seen));
    frames_seen += frames;
    out.insert(out.end(), stereo, stereo + 2 * frames);
  };
  play::PrepareRun();
  EXPECT_TRUE(play::PrepareInput(path, input, error) && play::SniffModule(input, sniff, error) &&
              play::LoadOnMachine(input, sniff, host, error))
      << error;
  play::RunLimits limits;
  limits.max_time = 3600ull * pc::kClockHz;
  play::BeginRun(limits);
  while (play::RunTo(play::RunElapsed() + pc::kClockHz / 20)) {
  }
  play::EndRun();
  pc::PowerOff();
  return out;
}

TEST_F(PlayTest, GainZeroWithoutLimiterIsTheCardsOwnOutput) {
  const std::string file = Mod(FourNoteSong());
  const std::vector<int16_t> card = CardOutput(file);
  const std::string raw = dir.path + "/raw.wav", plain = dir.path + "/plain.wav";
  ASSERT_EQ(Run("--gain 0 --no-limiter -o " + raw + " " + file).code, 0);
  const Wav r = ReadWav(raw);
  ASSERT_EQ(r.samples.size(), card.size());
  EXPECT_TRUE(r.samples == card);
  EXPECT_GT(Clipped(r), 1000u);  // the song passes full scale on the card
  // The default level: no sample clipped, the peaks held just under full scale.
  ASSERT_EQ(Run("-o " + plain + " " + file).code, 0);
  const Wav p = ReadWav(plain);
  EXPECT_EQ(p.samples.size(), card.size());
  EXPECT_EQ(Clipped(p), 0u);
  EXPECT_GT(Peak(p), 20000);
}

TEST_F(PlayTest, FlacHoldsTheSameSamplesAsTheWav) {
  const std::string file = Mod(ThreeOrderSong());
  const std::string wav = dir.path + "/x.wav", flac = dir.path + "/x.FLAC";
  ASSERT_EQ(Run("-o " + wav + " " + file).code, 0);
  const Outcome o = Run("-o " + flac + " " + file);
  ASSERT_EQ(o.code, 0) << o.err;
  const FlacSamples f = DecodeFlac(flac);
  EXPECT_EQ(f.rate, 44100u);
  EXPECT_EQ(f.channels, 2u);
  EXPECT_EQ(f.bits, 16u);
  const Wav w = ReadWav(wav);
  ASSERT_GT(Peak(w), 1000);
  EXPECT_TRUE(f.samples == w.samples);
  EXPECT_LT(std::filesystem::file_size(flac), std::filesystem::file_size(wav));  // compressed
}

TEST_F(PlayTest, DashIsAWavStreamOnStandardOutput) {
  const std::string file = Mod(OneNoteSong());
  const std::string wav = dir.path + "/x.wav";
  ASSERT_EQ(Run("-o " + wav + " " + file).code, 0);
  const Outcome o = Run("-o - " + file);
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string b = ReadAll(wav);
  ASSERT_EQ(o.out.size(), b.size());
  // The header says "length unknown" in both sizes, as streams do; the rest is the same.
  EXPECT_EQ(o.out.substr(0, 4), "RIFF");
  EXPECT_EQ(o.out.substr(4, 4), std::string(4, '\xFF'));
  EXPECT_EQ(o.out.substr(8, 32), b.substr(8, 32));
  EXPECT_EQ(o.out.substr(40, 4), std::string(4, '\xFF'));
  EXPECT_TRUE(o.out.compare(44, std::string::npos, b, 44, std::string::npos) == 0);
  EXPECT_EQ(Run("-o - --positions " + file).code, 1);  // both would write to stdout
}

TEST_F(PlayTest, OutputsThatCannotBeWrittenLeaveEverythingAsItWas) {
  const std::string file = Mod(OneNoteSong());
  const Bytes song = songfix::BuildMod(OneNoteSong());
  const std::string cut = dir.Write("cut.mod", Bytes(song.begin(), song.begin() + 1500));
  const std::string kept = dir.Write("kept.wav", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  symlink(file.c_str(), (dir.path + "/link.mod").c_str());
  Run("--version");  // the harness's own stdout and stderr files
  const std::vector<std::string> before = Entries();
  struct Case {
    std::string args, says;
  };
  const std::vector<Case> cases = {
      {"-o " + dir.path + "/x.mp3 " + file, ".wav and .flac"},
      {"-o " + dir.path + "/x " + file, ".wav and .flac"},
      {"-o " + kept + " " + cut, "cut short"},  // a failed load
      {"-o " + file + " " + file, "refusing to write over an input"},
      {"-o " + dir.path + "/link.mod " + file, "refusing to write over an input"},
      {"-o " + file + " " + dir.path + "/link.mod", "refusing to write over an input"},
      {"--seconds 360000 -o " + dir.path + "/long.wav " + file, "WAV file holds at most"},
  };
  for (const Case& k : cases) {
    const Outcome o = Run(k.args);
    EXPECT_EQ(o.code, 1) << k.args;
    EXPECT_EQ(Lines(o.err).size(), 1u) << o.err;
    EXPECT_NE(o.err.find(k.says), std::string::npos) << k.args << ": " << o.err;
    EXPECT_EQ(Entries(), before) << k.args;  // nothing written, no temporary file left
  }
  EXPECT_EQ(ReadAll(kept), "hello\n");
  EXPECT_EQ(ReadAll(file), std::string(song.begin(), song.end()));
}

TEST_F(PlayTest, AFullDeviceIsAnError) {
  const std::string file = Mod(OneNoteSong());
  for (const std::string& args :
       std::vector<std::string>{"--positions " + file, "--trace " + file, "--help"}) {
    const Outcome o = Shell("PLAY " + args + " >/dev/full");
    EXPECT_EQ(o.code, 1) << args;
    EXPECT_NE(o.err.find("No space left"), std::string::npos) << o.err;
  }
  const Outcome dev = Run("-o /dev/full " + file);
  EXPECT_EQ(dev.code, 1);
  EXPECT_NE(dev.err.find("No space left"), std::string::npos) << dev.err;
}

TEST_F(PlayTest, SecondsAreAnyPositiveLimit) {
  const std::string file = Mod(OneNoteSong());
  const std::string wav = dir.path + "/tiny.wav";
  const Outcome tiny = Run("--seconds 1e-9 -o " + wav + " " + file);
  ASSERT_EQ(tiny.code, 0) << tiny.err;
  EXPECT_LT(ReadWav(wav).samples.size(), 10u);
  for (const char* bad : {"0", "-1", "nan", "inf", "1e9", "360001", " 5", "5s"}) {
    const Outcome o = Run(std::string("--seconds '") + bad + "' " + file);
    EXPECT_EQ(o.code, 1) << bad;
    EXPECT_NE(o.err.find("--seconds"), std::string::npos) << o.err;
  }
}

TEST_F(PlayTest, InterruptDuringARenderLeavesNoFile) {
  const std::string file = Mod(OneNoteSong());
  const std::string out = dir.path + "/long.flac";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string exe = SNOWSTAR_PLAY;
  std::vector<std::string> args = {exe, "--seconds", "300000", "-o", out, file};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (int sig : {SIGINT, SIGTERM}) {
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    // Wait until the render has begun writing beside the final name.
    bool writing = false;
    for (int k = 0; k < 200 && !writing; k++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (const std::string& e : Entries()) writing = writing || e.rfind(".long.flac.", 0) == 0;
    }
    EXPECT_TRUE(writing);
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    for (const std::string& e : Entries()) EXPECT_EQ(e.find("long"), std::string::npos) << e;
  }
  posix_spawn_file_actions_destroy(&actions);
}

TEST_F(PlayTest, ModulesFromPipesAreReadOnce) {
  const std::string file = Mod(OneNoteSong());
  const std::string rows = dir.path + "/rows";
  const Outcome cat = Shell("cat " + file + " | PLAY --positions /dev/stdin >" + rows);
  EXPECT_EQ(cat.code, 0) << cat.err;
  EXPECT_EQ(Lines(ReadAll(rows)).size(), 64u);
  const Outcome endless = Shell("PLAY --positions /dev/zero");
  EXPECT_EQ(endless.code, 1);
  EXPECT_NE(endless.err.find("64 MB"), std::string::npos) << endless.err;
  const std::string fifo = dir.path + "/fifo.mod";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    std::ofstream f(fifo, std::ios::binary);
    const Bytes b = songfix::BuildMod(OneNoteSong());
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  });
  const Outcome o = Run("--positions " + fifo);
  writer.join();
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(Lines(o.out).size(), 64u);
}

TEST_F(PlayTest, OtherTrackerFormatsAreNamed) {
  SKIP_WITHOUT_LIVE_PLAYBACK();
  Bytes xm(400, 0), mtm(400, 0), it(400, 0);
  const std::string xm_sig = "Extended Module: ", mtm_sig = "MTM", it_sig = "IMPM";
  std::copy(xm_sig.begin(), xm_sig.end(), xm.begin());
  std::copy(mtm_sig.begin(), mtm_sig.end(), mtm.begin());
  std::copy(it_sig.begin(), it_sig.end(), it.begin());
  const Outcome o = Run(dir.Write("b.mtm", mtm));
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("an MTM"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("reads MOD, S3M, XM and IT"), std::string::npos) << o.err;
  // An IT signature over a header of zeros (no orders) is taken as a damaged IT.
  const Outcome i = Run(dir.Write("b.it", it));
  EXPECT_EQ(i.code, 1);
  EXPECT_NE(i.err.find("not a valid module"), std::string::npos) << i.err;
  // An XM signature over a header of zeros (no version) is taken as a damaged XM.
  const Outcome x = Run(dir.Write("a.mod", xm));
  EXPECT_EQ(x.code, 1);
  EXPECT_NE(x.err.find("not a valid module"), std::string::npos) << x.err;
}

// Two tunes, the second from order 2 (TwoTuneSong).
TEST_F(PlayTest, InfoListsTheSongsTunes) {
  const std::string file = Mod(TwoTuneSong());
  const Outcome o = Run("--info " + file);
  ASSERT_EQ(o.code, 0) << o.err;
  const std::vector<std::string> l = Lines(o.out);
  ASSERT_EQ(l.size(), 12u) << o.out;  // and two lines of instrument names
  EXPECT_EQ(l[7], "tunes: 2");
  EXPECT_EQ(l[8].rfind("tune 1: order 0, 0:15.", 0), 0u) << l[8];
  EXPECT_EQ(l[9].rfind("tune 2: order 2, 0:03.", 0), 0u) << l[9];
  const Outcome second = Run("--subsong 2 --positions " + file);
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(Lines(second.out).size(), 32u);
  EXPECT_EQ(Lines(second.out)[0], Millis(RowSeconds(0)) + " 2 0");
  const std::string wav = dir.path + "/tune2.wav";  // finding the tune adds no sound
  ASSERT_EQ(Run("--subsong 2 -o " + wav + " " + file).code, 0);
  EXPECT_NEAR(double(ReadWav(wav).samples.size() / 2) / 44100, RowSeconds(32), 0.002);
  EXPECT_EQ(Run("--subsong 3 " + file).code, 1);
  EXPECT_EQ(Lines(Run("--info " + Mod(OneNoteSong(), "one.mod")).out).size(), 9u);  // one tune
}

TEST_F(PlayTest, NoAudioDeviceIsSaidInOneLine) {
  SKIP_WITHOUT_LIVE_PLAYBACK();
  const Outcome o = RunWith("SDL_AUDIODRIVER=no-such-driver", Mod(OneNoteSong()));
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(Lines(o.err).size(), 1u) << o.err;
  EXPECT_NE(o.err.find("no audio device"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("-o"), std::string::npos) << o.err;
}

// The outputs a driver lists, one a line; a driver that lists none says so.
TEST_F(PlayTest, ListDevicesNamesTheOutputsOrSaysThereAreNone) {
  SKIP_WITHOUT_LIVE_PLAYBACK();
  const Outcome dummy = Run("--list-devices");  // the harness runs with the dummy driver
  EXPECT_EQ(dummy.code, 0) << dummy.err;
  EXPECT_EQ(Lines(dummy.out).size(), 1u) << dummy.out;
  for (const char* driver : {"alsa", "no-such-driver"}) {
    const Outcome o = RunWith(std::string("SDL_AUDIODRIVER=") + driver, "--list-devices");
    if (o.code == 0) {
      EXPECT_FALSE(o.out.empty()) << driver;
    } else {
      EXPECT_EQ(o.code, 1) << driver;
      EXPECT_EQ(o.out, "") << driver;
      EXPECT_EQ(Lines(o.err).size(), 1u) << o.err;
      EXPECT_NE(o.err.find("no audio output"), std::string::npos) << o.err;
    }
  }
}

}  // namespace

namespace {

TEST_F(PlayTest, AModuleBeyondTheLimitsPlaysWhatFitsWithANote) {
  songfix::S3mSong s;
  s.patterns.emplace_back();
  s.patterns[0].entries.push_back({0, 0, 0x40, 1, -1, -1, 0});
  songfix::S3mSample smp;
  smp.data.assign(64, 0xC0);
  s.samples.assign(101, smp);  // two past the model's 99
  const Outcome o = Run("--positions " + dir.Write("many.s3m", songfix::BuildS3m(s)));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(Lines(o.out).size(), 64u);
  EXPECT_NE(o.err.find("2 instruments past the first 99 left out"), std::string::npos) << o.err;
  EXPECT_EQ(Run("--positions " + Mod(OneNoteSong())).err, "");  // a module that fits: no note
}

}  // namespace
