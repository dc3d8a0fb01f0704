// snowstar-play's outputs as processes: another user's file, descriptors and terminals
// as -o, and a WAV render too long for the format, all on the show's own module.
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
  const int status = std::system(
      ("{ DBUS_SESSION_BUS_ADDRESS=" + std::string(testutil::kNoSessionBus) +
       "; export DBUS_SESSION_BUS_ADDRESS; " + cmd + "; } 2>" + err_path + " </dev/null")
          .c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An existing output of another user's is not replaced, even where the folder would let
// a new file be renamed over it: as the user nobody, in a folder anyone may write, a file
// of the superuser's. (A read-only output, the names up to 255 bytes, a full standard
// output and the signals are tests/safety's, over both programs.)
TEST(PlayOutputs, AnotherUsersOutputIsKept) {
  if (geteuid() != 0 || !HaveTool("setpriv")) GTEST_SKIP() << "needs the superuser and setpriv";
  Folder f;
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
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"err", "theirs.wav"}));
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
    EXPECT_EQ(testutil::ReadAll(f / "err"), "snowstar-play: -o " + output +
                                                " writes a WAV stream to " + where +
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
    const int code = Shell(
        "ulimit -c 0; ulimit -f 200; " + kPlay + " --seconds 30 -o " + (f / name) + " " + kModule,
        f / "err");
    EXPECT_EQ(code, 128 + SIGXFSZ) << testutil::ReadAll(f / "err");
    EXPECT_EQ(f.Names(), std::vector<std::string>{"err"});
  }
}

}  // namespace
}  // namespace faults
