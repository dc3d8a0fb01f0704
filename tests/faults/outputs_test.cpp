// snowstar-play's outputs as processes: signals the parent ignores, files the user may
// not write, long names, a full standard output, descriptors and terminals as -o, and a
// WAV render too long for the format, all on the show's own module.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/process.h"
#include "tests/faults/signal_run.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
const std::string kPlay = PLAY_PROGRAM;
const std::string kModule = SHOW_MODULE;

struct Folder {
  fs::path dir;
  Folder() {
    char tmpl[] = "/tmp/snowstar-outputs-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
  }
  ~Folder() { fs::remove_all(dir); }
  std::string operator/(const std::string& name) const { return (dir / name).string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The shell's exit status of a command line, its stderr in err.
int Shell(const std::string& cmd, const std::string& err_path) {
  const int status = std::system(("{ " + cmd + "; } 2>" + err_path + " </dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A render under nohup, or as a background job whose SIGINT is ignored, runs to its end
// when the signal comes; otherwise it ends with no temporary file left (SIGQUIT too). The
// render waits on a full pipe of trace lines while the signal comes.
TEST(PlayOutputs, IgnoredSignalsStayIgnoredAndOthersLeaveNoTemporary) {
  struct Case {
    int sig;
    std::vector<int> ignored;
    bool survives;
  };
  const Case cases[] = {{SIGHUP, {SIGHUP}, true},     {SIGINT, {SIGINT, SIGQUIT}, true},
                        {SIGUSR1, {SIGUSR1}, true},   {SIGHUP, {}, false},
                        {SIGQUIT, {}, false},         {SIGXFSZ, {}, false},
                        {SIGXCPU, {}, false},         {SIGUSR1, {}, false},
                        {SIGUSR2, {}, false},         {SIGALRM, {}, false},
                        {SIGVTALRM, {}, false},       {SIGPROF, {}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig) + std::string(c.survives ? " ignored" : ""));
    Folder f;
    const faults::SignalledRun r =
        faults::RunAndSignal({kPlay, "--seconds", "20", "--trace", "-o", f / "out.wav", kModule},
                             c.sig, c.ignored, f / "err.txt");
    ASSERT_TRUE(r.stopped_mid_run) << testutil::ReadAll(f / "err.txt");
    if (c.survives) {
      EXPECT_EQ(r.exit_code, 0) << testutil::ReadAll(f / "err.txt");
      // 20 s at 44100 Hz, 16-bit stereo, after the 44-byte header.
      EXPECT_EQ(fs::file_size(f / "out.wav"), 44u + 20u * 44100u * 4u);
      EXPECT_EQ(f.Names(), (std::vector<std::string>{"err.txt", "out.wav"}));
    } else {
      EXPECT_EQ(r.signal, c.sig);
      EXPECT_EQ(f.Names(), std::vector<std::string>{"err.txt"});
    }
  }
}

// An existing output the user may not write is not replaced, even where the folder
// would let a new file be renamed over it: another user's file, and a read-only one
// (which even the superuser keeps).
TEST(PlayOutputs, AnOutputThatMayNotBeWrittenIsKept) {
  Folder f;
  for (const char* name : {"kept.wav", "kept.flac"}) {
    SCOPED_TRACE(name);
    const std::string path = f / name;
    { std::ofstream(path) << "mine"; }
    chmod(path.c_str(), 0444);
    EXPECT_EQ(Shell(kPlay + " --seconds 1 -o " + path + " " + kModule, f / "err"), 1);
    EXPECT_EQ(testutil::ReadAll(f / "err"),
              "snowstar-play: cannot write '" + path + "': Permission denied\n");
    EXPECT_EQ(testutil::ReadAll(path), "mine");
  }
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"err", "kept.flac", "kept.wav"}));
  if (geteuid() != 0 || !HaveTool("setpriv")) return;
  // As the user nobody, in a folder anyone may write, a file of the superuser's.
  const std::string theirs = f / "theirs.wav";
  { std::ofstream(theirs) << "theirs"; }
  chmod(theirs.c_str(), 0644);
  chmod(f.dir.c_str(), 0777);
  EXPECT_EQ(Shell("setpriv --reuid=65534 --regid=65534 --clear-groups " + kPlay +
                      " --seconds 1 -o " + theirs + " " + kModule,
                  f / "err"),
            1);
  EXPECT_EQ(testutil::ReadAll(f / "err"),
            "snowstar-play: cannot write '" + theirs + "': Permission denied\n");
  EXPECT_EQ(testutil::ReadAll(theirs), "theirs");
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"err", "kept.flac", "kept.wav", "theirs.wav"}));
}

TEST(PlayOutputs, NamesOfUpTo255BytesWork) {
  Folder f;
  for (size_t length : {248u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'w') + ".wav";
    EXPECT_EQ(Shell(kPlay + " --seconds 1 -o " + (f / name) + " " + kModule, f / "err"), 0)
        << testutil::ReadAll(f / "err");
    EXPECT_EQ(fs::file_size(f / name), 44u + 44100u * 4u);
  }
  EXPECT_EQ(f.Names().size(), 3u);  // the two files and err: no temporary
}

TEST(PlayOutputs, AFullStandardOutputFails) {
  Folder f;
  for (const char* option : {"--info", "--voices", "--version", "--help"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(Shell(kPlay + " " + option + " " + kModule + " >/dev/full", f / "err"), 1);
    EXPECT_EQ(testutil::ReadAll(f / "err"),
              "snowstar-play: writing standard output failed: No space left on device\n");
  }
}

// /dev/stdout and other descriptors' names write a WAV stream into the descriptor as it
// is (a file, a pipe); onto a terminal they are refused as -o - is.
TEST(PlayOutputs, DescriptorsGetAWavStreamAndTerminalsAreRefused) {
  Folder f;
  const size_t one_second = 44u + 44100u * 4u;
  EXPECT_EQ(
      Shell(kPlay + " --seconds 1 -o /dev/stdout " + kModule + " >" + (f / "file.wav"), f / "err"),
      0)
      << testutil::ReadAll(f / "err");
  const std::string file = testutil::ReadAll(f / "file.wav");
  ASSERT_EQ(file.size(), one_second);
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  EXPECT_EQ(file.substr(40, 4), std::string(4, '\xFF')) << "a stream's length is unknown";
  EXPECT_EQ(Shell(kPlay + " --seconds 1 -o /dev/fd/1 " + kModule + " | wc -c >" + (f / "count"),
                  f / "err"),
            0);
  EXPECT_EQ(std::stoul(testutil::ReadAll(f / "count")), one_second);

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  for (const std::string& output : {std::string("/dev/stdout"), std::string("-"), terminal}) {
    SCOPED_TRACE(output);
    EXPECT_EQ(
        Shell(kPlay + " --seconds 1 -o " + output + " " + kModule + " >" + terminal, f / "err"), 1);
    const std::string where = output == "-" ? "standard output" : "'" + output + "'";
    EXPECT_EQ(testutil::ReadAll(f / "err"), "snowstar-play: -o " + output + " writes a WAV stream to " +
                                       where +
                                       ", which is a terminal; redirect it to a file or a "
                                       "program\n");
  }
  close(master);
}

// Two hundred playings of the 126-second song pass the 4 GB a WAV file can describe:
// refused at once, before anything is written; a FLAC file has no such limit.
TEST(PlayOutputs, AWavRenderTooLongIsRefusedBeforeRendering) {
  Folder f;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Shell(kPlay + " --loops 200 -o " + (f / "long.wav") + " " + kModule, f / "err"), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const std::string err = testutil::ReadAll(f / "err");
  EXPECT_EQ(err.rfind("snowstar-play: a WAV file holds at most 24347 s at 44100 Hz, and this "
                      "render lasts 25",
                      0),
            0u)
      << err;
  EXPECT_EQ(f.Names(), std::vector<std::string>{"err"});
  // Within the limit it renders.
  EXPECT_EQ(
      Shell(kPlay + " --loops 2 --rate 8000 -o " + (f / "two.wav") + " " + kModule, f / "err"), 0)
      << testutil::ReadAll(f / "err");
}

}  // namespace
}  // namespace faults

namespace faults {
namespace {

// A render past `ulimit -f` gets SIGXFSZ at the write that passes it: the process ends of
// it with no temporary left beside the name, and the name is not made.
TEST(PlayOutputs, AFileSizeLimitLeavesNoTemporary) {
  for (const char* name : {"out.wav", "out.flac"}) {
    SCOPED_TRACE(name);
    Folder f;
    const int code =
        Shell("ulimit -c 0; ulimit -f 200; " + kPlay + " --seconds 30 -o " + (f / name) + " " + kModule,
              f / "err");
    EXPECT_EQ(code, 128 + SIGXFSZ) << testutil::ReadAll(f / "err");
    EXPECT_EQ(f.Names(), std::vector<std::string>{"err"});
  }
}

}  // namespace
}  // namespace faults
