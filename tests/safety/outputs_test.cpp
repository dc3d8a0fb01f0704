// What snowstar-play and snowstar-capture write, kept safe alike: an existing output the
// user may not write stays as it was, names up to the folder's limit of 255 bytes work with
// no temporary left, a full standard output fails, and signals the parent ignores stay
// ignored while others end the run with no temporary left. One table over both programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/read_file.h"
#include "tests/common/run_command.h"
#include "tests/faults/signal_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kPlay = PLAY_PROGRAM;
const std::string kCapture = CAPTURE_PROGRAM;
const std::string kModule = SHOW_MODULE;
// A short show: the logo, Esc at frame 30, the closing and the end screen.
const std::string kShortShow = " --no-progress --esc-at 30";

struct Folder {
  fs::path dir;
  Folder() {
    char tmpl[] = "/tmp/snowstar-safety-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
  }
  ~Folder() { fs::remove_all(dir); }
  std::string operator/(const std::string& name) const { return (dir / name).string(); }
  // Every name under the folder, relative to it, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The program's name: the file name of the command's first word.
std::string Program(const std::string& command) {
  return fs::path(command.substr(0, command.find(' '))).filename().string();
}

// An existing output the user may not write (read-only, which even the superuser keeps)
// is not replaced, though the folder would let a new file be renamed over it.
TEST(Outputs, AReadOnlyOutputIsKeptByEachProgram) {
  struct Case {
    std::string program;
    std::string output;  // in the folder
    std::string args;    // with OUT for the output's path or its folder
    bool exact;          // the whole message is "PROGRAM: cannot write 'PATH': Permission denied"
  };
  const Case cases[] = {
      {kPlay, "kept.wav", " --seconds 1 -o OUT " + kModule, true},
      {kPlay, "kept.flac", " --seconds 1 -o OUT " + kModule, true},
      {kCapture, "kept.mkv", kShortShow + " --scale 3 --video OUT", false},
      {kCapture, "cap/show.wav", kShortShow + " --frames 1 --out OUT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Program(c.program) + " " + c.output);
    Folder f;
    const std::string path = f / c.output;
    fs::create_directories(fs::path(path).parent_path());
    { std::ofstream(path) << "mine"; }
    chmod(path.c_str(), 0444);
    std::string args = c.args;
    const bool folder = c.output.find('/') != std::string::npos;
    args.replace(args.find("OUT"), 3, folder ? fs::path(path).parent_path().string() : path);
    std::string out;
    EXPECT_EQ(testutil::RunCommand(c.program + args + " </dev/null", out), 1) << out;
    EXPECT_EQ(out.rfind(Program(c.program) + ": ", 0), 0u) << out;
    if (c.exact) {
      EXPECT_EQ(out, Program(c.program) + ": cannot write '" + path + "': Permission denied\n");
    } else {
      EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
    }
    EXPECT_EQ(testutil::ReadAll(path), "mine");
    std::vector<std::string> want = {c.output};
    if (folder) want.insert(want.begin(), fs::path(c.output).parent_path().string());
    EXPECT_EQ(f.Names(), want) << "nothing beside the kept file";
  }
}

// Names up to the folder's limit of 255 bytes: the temporary beside them is shortened,
// and none is left.
TEST(Outputs, NamesOfUpTo255BytesWorkInEachProgram) {
  struct Case {
    std::string program;
    std::string extension;
    std::string args;  // OUT for the output
    size_t bytes;      // the file's size; 0: any
  };
  const Case cases[] = {
      {kPlay, ".wav", " --seconds 1 -o OUT " + kModule, 44u + 44100u * 4u},
      {kCapture, ".mkv", kShortShow + " --scale 3 --video OUT", 0},
  };
  for (const Case& c : cases) {
    for (size_t length : {248u, 251u, 255u}) {
      SCOPED_TRACE(Program(c.program) + " " + std::to_string(length));
      Folder f;
      const std::string name = std::string(length - c.extension.size(), 'n') + c.extension;
      std::string args = c.args;
      args.replace(args.find("OUT"), 3, f / name);
      std::string out;
      EXPECT_EQ(testutil::RunCommand(c.program + args + " </dev/null", out), 0) << out;
      ASSERT_TRUE(fs::is_regular_file(f / name));
      if (c.bytes != 0) {
        EXPECT_EQ(fs::file_size(f / name), c.bytes);
      }
      EXPECT_GT(fs::file_size(f / name), 1000u);
      EXPECT_EQ(f.Names(), std::vector<std::string>{name}) << "no temporary left";
    }
  }
}

// What goes to standard output is the result: when it cannot be written, exit 1 with
// the reason.
TEST(Outputs, AFullStandardOutputFailsInEachProgram) {
  Folder f;
  const std::vector<std::string> cases = {
      kPlay + " --info " + kModule,
      kPlay + " --voices " + kModule,
      kPlay + " --version",
      kPlay + " --help",
      kCapture + kShortShow + " --crc --frames 1-5",
      kCapture + kShortShow + " --frames 3 --out " + (f / "cap"),
      kCapture + kShortShow + " --scale 3 --video " + (f / "f.mkv"),
      kCapture + " --version",
      kCapture + " --help",
  };
  for (const std::string& command : cases) {
    SCOPED_TRACE(Program(command) + command.substr(command.find(' ')));
    const std::string err = f / "err";
    const int status = std::system(("{ " + command + " >/dev/full; } 2>" + err).c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(testutil::ReadAll(err), Program(command) +
                                          ": writing standard output failed: No space left on "
                                          "device\n");
  }
}

// Hang-ups and interrupts the parent ignores (nohup, a background job) leave the run going
// to its end; SIGHUP, SIGTERM, SIGQUIT and every other signal that ends a process by
// default otherwise end it with no temporary left. Each
// program stops mid-run on a full pipe of lines (trace lines, CRC lines) while the signal
// comes.
TEST(Outputs, IgnoredSignalsStayIgnoredAndOthersLeaveNoTemporaryInEachProgram) {
  struct Program {
    std::string name;
    std::function<std::vector<std::string>(const Folder&)> argv;
    std::string output;  // what a finished run leaves, relative to the folder
    std::function<void(const Folder&, const faults::SignalledRun&)> finished;
  };
  const Program programs[] = {
      {"snowstar-play",
       [](const Folder& f) {
         return std::vector<std::string>{kPlay, "--seconds",   "20",   "--trace",
                                         "-o",  f / "out.wav", kModule};
       },
       "out.wav",
       [](const Folder& f, const faults::SignalledRun&) {
         // 20 s at 44100 Hz, 16-bit stereo, after the 44-byte header.
         EXPECT_EQ(fs::file_size(f / "out.wav"), 44u + 20u * 44100u * 4u);
       }},
      {"snowstar-capture",
       [](const Folder& f) {
         return std::vector<std::string>{kCapture, "--crc", "--esc-at", "60", "--out", f / "cap"};
       },
       "cap/show.wav",
       [](const Folder&, const faults::SignalledRun& r) {
         EXPECT_NE(r.out.find("\nframe 380 picture "), std::string::npos);  // every frame's line
         EXPECT_NE(r.out.find("the show exited with code 0\n"), std::string::npos);
       }},
  };
  struct Case {
    int sig;
    std::vector<int> ignored;
    bool survives;
  };
  // Every signal whose default action ends the process: SIGXFSZ of a write past
  // `ulimit -f`, SIGXCPU past `ulimit -t`, the users' and the timers' own.
  const Case cases[] = {{SIGHUP, {SIGHUP}, true},   {SIGINT, {SIGINT, SIGQUIT}, true},
                        {SIGUSR1, {SIGUSR1}, true}, {SIGHUP, {}, false},
                        {SIGQUIT, {}, false},       {SIGTERM, {SIGHUP}, false},
                        {SIGXFSZ, {}, false},       {SIGXCPU, {}, false},
                        {SIGUSR1, {}, false},       {SIGUSR2, {}, false},
                        {SIGALRM, {}, false},       {SIGVTALRM, {}, false},
                        {SIGPROF, {}, false}};
  for (const Program& p : programs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(p.name + ": " + strsignal(c.sig) + (c.survives ? " ignored" : ""));
      Folder f, e;  // the error text in a folder of its own, apart from the outputs
      const faults::SignalledRun r = faults::RunAndSignal(p.argv(f), c.sig, c.ignored, e / "err");
      ASSERT_TRUE(r.stopped_mid_run) << testutil::ReadAll(e / "err");
      if (c.survives) {
        EXPECT_EQ(r.exit_code, 0) << testutil::ReadAll(e / "err");
        EXPECT_TRUE(fs::is_regular_file(f / p.output));
        p.finished(f, r);
      } else {
        EXPECT_EQ(r.signal, c.sig);
        EXPECT_FALSE(fs::exists(f / p.output));
      }
      for (const std::string& name : f.Names()) {
        EXPECT_NE(fs::path(name).filename().string()[0], '.') << "temporary left: " << name;
        if (!c.survives) {
          EXPECT_EQ(name.find(".wav"), std::string::npos) << name;
        }
      }
    }
  }
}

}  // namespace
