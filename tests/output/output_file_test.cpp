// Output files: replaced only when complete, kept byte for byte on failure, streams,
// links, full disks and signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/common/output_file.h"
#include "host/common/wav_writer.h"

namespace fs = std::filesystem;

namespace {

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("snowstar-output-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  size_t Entries() const {
    return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
};

TEST_F(OutputFileTest, TheFinalNameChangesOnlyAtCommit) {
  const std::string path = Path("a.wav");
  Put(path, "hello\n");
  host::OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Open(path, error)) << error;
  ASSERT_TRUE(out.Write("new bytes", 9));
  EXPECT_EQ(Read(path), "hello\n");  // still the old file while writing
  EXPECT_EQ(Entries(), 2u);          // the old file and the temporary beside it
  ASSERT_TRUE(out.Commit(error)) << error;
  EXPECT_EQ(Read(path), "new bytes");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFileTest, AnAbandonedOutputKeepsTheOldFileByteForByte) {
  const std::string path = Path("a.wav");
  Put(path, "hello\n");
  {
    host::OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(path, error));
    out.Write("partial", 7);
  }  // destroyed without Commit
  EXPECT_EQ(Read(path), "hello\n");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFileTest, ALinkIsFollowedAndStaysALink) {
  const std::string target = Path("target.wav"), link = Path("link.wav");
  Put(target, "old");
  fs::create_symlink(target, link);
  host::OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Open(link, error));
  out.Write("new", 3);
  ASSERT_TRUE(out.Commit(error)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(target), "new");
  EXPECT_TRUE(host::SameFile(link, target));
  EXPECT_FALSE(host::SameFile(link, Path("missing")));
}

TEST_F(OutputFileTest, AFullDeviceIsAFailureNotASuccess) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  host::OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Open("/dev/full", error)) << error;
  EXPECT_FALSE(out.seekable());
  out.Write("x", 1);
  EXPECT_FALSE(out.Commit(error));
  EXPECT_NE(error.find("No space left"), std::string::npos) << error;
}

TEST_F(OutputFileTest, AFolderIsRefused) {
  host::OutputFile out;
  std::string error;
  EXPECT_FALSE(out.Open(dir_.string(), error));
  EXPECT_NE(error.find("folder"), std::string::npos) << error;
}

// Every signal that ends a process by default (SIGXFSZ of `ulimit -f`, SIGXCPU, the
// users' and the timers' ones too) removes the temporary and ends the process with the
// same signal; one the parent set to be ignored stays ignored and the output completes.
TEST_F(OutputFileTest, SignalsRemoveTheTemporaryUnlessTheyAreIgnored) {
  struct Case {
    int sig;
    bool ignored;
  };
  const Case cases[] = {{SIGINT, false},  {SIGTERM, false},   {SIGQUIT, false}, {SIGHUP, false},
                        {SIGXFSZ, false}, {SIGXCPU, false},   {SIGUSR1, false}, {SIGUSR2, false},
                        {SIGALRM, false}, {SIGVTALRM, false}, {SIGPROF, false}, {SIGHUP, true},
                        {SIGINT, true},   {SIGUSR1, true},    {SIGXFSZ, true}};
  const std::string path = Path("a.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig) + std::string(c.ignored ? " ignored" : ""));
    Put(path, "hello\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (c.ignored) signal(c.sig, SIG_IGN);
      host::RemoveOutputsOnSignal();
      host::OutputFile out;
      std::string error;
      if (!out.Open(path, error)) _exit(3);
      out.Write("partial", 7);
      raise(c.sig);
      _exit(out.Commit(error) ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.ignored) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(Read(path), "partial");
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), c.sig);
      EXPECT_EQ(Read(path), "hello\n");
    }
    EXPECT_EQ(Entries(), 1u);
  }
}

// A file the user may not write, or a read-only one, is not replaced: refused at Open,
// or at Commit when it became so meanwhile; the file keeps its bytes, no temporary stays.
TEST_F(OutputFileTest, AFileThatMayNotBeWrittenIsKept) {
  const std::string path = Path("kept.wav");
  Put(path, "mine");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  host::OutputFile out;
  std::string error;
  EXPECT_FALSE(out.Open(path, error));
  EXPECT_EQ(error, "cannot write '" + path + "': Permission denied");
  EXPECT_EQ(Entries(), 1u);

  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(out.Open(path, error)) << error;
  ASSERT_TRUE(out.Write("new bytes", 9));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  error.clear();
  EXPECT_FALSE(out.Commit(error));
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_EQ(Read(path), "mine");
  EXPECT_EQ(Entries(), 1u);
}

// Names up to the folder's limit work: the temporary's own part is shortened to fit.
TEST_F(OutputFileTest, NamesUpToTheFoldersLimitWork) {
  for (size_t length : {248u, 249u, 254u, 255u}) {
    SCOPED_TRACE(length);
    // Two-byte characters too, so that the cut never splits one.
    for (const std::string& unit : {std::string("a"), std::string("\xC3\xA9")}) {
      std::string name;
      while (name.size() + unit.size() <= length - 4) name += unit;
      name += std::string(length - 4 - name.size(), 'b') + ".wav";
      ASSERT_EQ(name.size(), length);
      host::OutputFile out;
      std::string error;
      ASSERT_TRUE(out.Open(Path(name), error)) << error;
      for (const auto& e : fs::directory_iterator(dir_)) {
        const std::string temp = e.path().filename().string();
        EXPECT_LE(temp.size(), 255u);
        ASSERT_GT(temp.size(), 8u);
        const std::string own = temp.substr(1, temp.size() - 8);  // ".OWN.XXXXXX"
        EXPECT_EQ(name.compare(0, own.size(), own), 0) << temp;
        EXPECT_NE(uint8_t(name[own.size()]) & 0xC0, 0x80) << "a character was cut: " << temp;
      }
      ASSERT_TRUE(out.Write("x", 1));
      ASSERT_TRUE(out.Commit(error)) << error;
      EXPECT_EQ(Read(Path(name)), "x");
      EXPECT_EQ(Entries(), 1u);
      fs::remove(Path(name));
    }
  }
}

// A descriptor's name is written into that descriptor, as a stream; a terminal is known
// by any of its names.
TEST_F(OutputFileTest, DescriptorNamesAreStreamsIntoTheDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  for (const std::string& name :
       {"/dev/fd/" + std::to_string(fds[1]), "/proc/self/fd/" + std::to_string(fds[1])}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(host::IsStreamOutput(name));
    host::OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(name, error)) << error;
    EXPECT_FALSE(out.seekable());
    ASSERT_TRUE(out.Write("abc", 3));
    ASSERT_TRUE(out.Commit(error)) << error;
    char got[4] = {};
    ASSERT_EQ(read(fds[0], got, 3), 3);
    EXPECT_STREQ(got, "abc");
  }
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(host::IsStreamOutput("/dev/stdout"));
  EXPECT_TRUE(host::IsStreamOutput("/dev/null"));
  EXPECT_FALSE(host::IsStreamOutput(Path("new.wav")));
  EXPECT_FALSE(host::WritesToTerminal("/dev/null"));
  EXPECT_FALSE(host::WritesToTerminal(Path("new.wav")));

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  EXPECT_TRUE(host::WritesToTerminal(terminal));
  EXPECT_TRUE(host::WritesToTerminal("/dev/fd/" + std::to_string(slave)));
  close(slave);
  close(master);
}

// A discarded file's storage taken over: written over, cut to the new length, its inode
// kept; a file with a second name, a link and nothing at all are not taken over, and
// whichever it was, nothing is left at the discarded name.
TEST_F(OutputFileTest, ADiscardedFileIsWrittenOverOnlyWhenItHasNoOtherName) {
  std::string error;
  const auto inode = [](const std::string& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  {
    const std::string old = Path("old.wav"), path = Path("new.wav");
    Put(old, std::string(10000, 'x'));
    const ino_t before = inode(old);
    host::OutputFile out;
    ASSERT_TRUE(out.Open(path, error, old)) << error;
    EXPECT_FALSE(fs::exists(old));
    ASSERT_TRUE(out.Write("short", 5));
    ASSERT_TRUE(out.Commit(error)) << error;
    EXPECT_EQ(Read(path), "short");
    EXPECT_EQ(inode(path), before);
    EXPECT_EQ(Entries(), 1u);
    fs::remove(path);
  }
  {
    // The discarded file is the one at the final name: it is replaced by the new bytes.
    const std::string path = Path("same.wav");
    Put(path, std::string(3000, 'y'));
    host::OutputFile out;
    ASSERT_TRUE(out.Open(path, error, path)) << error;
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(out.Write("abc", 3));
    ASSERT_TRUE(out.Commit(error)) << error;
    EXPECT_EQ(Read(path), "abc");
    fs::remove(path);
  }
  {
    // A second name keeps the old bytes.
    const std::string old = Path("linked.wav"), other = Path("other-name.wav");
    Put(old, "kept bytes");
    fs::create_hard_link(old, other);
    host::OutputFile out;
    ASSERT_TRUE(out.Open(Path("n.wav"), error, old)) << error;
    EXPECT_FALSE(fs::exists(old));
    ASSERT_TRUE(out.Write("fresh", 5));
    ASSERT_TRUE(out.Commit(error)) << error;
    EXPECT_EQ(Read(Path("n.wav")), "fresh");
    EXPECT_EQ(Read(other), "kept bytes");
    EXPECT_NE(inode(Path("n.wav")), inode(other));
    fs::remove(Path("n.wav"));
    fs::remove(other);
  }
  {
    // A symbolic link goes; what it names stays as it was.
    const std::string target = Path("target.wav"), link = Path("link.wav");
    Put(target, "target bytes");
    fs::create_symlink(target, link);
    host::OutputFile out;
    ASSERT_TRUE(out.Open(Path("m.wav"), error, link)) << error;
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
    ASSERT_TRUE(out.Write("m", 1));
    ASSERT_TRUE(out.Commit(error)) << error;
    EXPECT_EQ(Read(target), "target bytes");
    EXPECT_EQ(Read(Path("m.wav")), "m");
    fs::remove(target);
    fs::remove(Path("m.wav"));
  }
  {
    // An abandoned output leaves neither the discarded file nor a temporary.
    const std::string old = Path("gone.wav");
    Put(old, std::string(5000, 'z'));
    host::OutputFile out;
    ASSERT_TRUE(out.Open(Path("never.wav"), error, old)) << error;
    ASSERT_TRUE(out.Write("partial", 7));
    out.Abandon();
    EXPECT_EQ(Entries(), 0u);
  }
}

// A rate learnt after Open gives the header of an Open at that rate.
TEST_F(OutputFileTest, AWavRateSetAfterOpenIsTheHeaders) {
  const int16_t frames[4] = {5, -5, 300, -300};
  std::string error;
  host::WavWriter late, early;
  ASSERT_TRUE(late.Open(Path("late.wav"), 44100, error));
  ASSERT_TRUE(late.SetRate(22050, error));
  ASSERT_TRUE(late.Write(frames, 2, error));
  ASSERT_TRUE(late.Close(error)) << error;
  ASSERT_TRUE(early.Open(Path("early.wav"), 22050, error));
  ASSERT_TRUE(early.Write(frames, 2, error));
  ASSERT_TRUE(early.Close(error)) << error;
  EXPECT_EQ(Read(Path("late.wav")), Read(Path("early.wav")));
  EXPECT_EQ(Read(Path("late.wav")).substr(24, 4), std::string("\x22\x56\x00\x00", 4));
}

TEST_F(OutputFileTest, WavSizesAreExactOnAFileAndUnknownOnAStream) {
  const std::string path = Path("t.wav");
  host::WavWriter w;
  std::string error;
  ASSERT_TRUE(w.Open(path, 44100, error));
  const int16_t frames[6] = {1, -1, 2, -2, 32767, -32768};
  ASSERT_TRUE(w.Write(frames, 3, error));
  ASSERT_TRUE(w.Close(error)) << error;
  const std::string bytes = Read(path);
  ASSERT_EQ(bytes.size(), 44u + 12u);
  const std::string expected_header(
      reinterpret_cast<const char*>(host::WavHeader(44100, 12).data()), 44);
  EXPECT_EQ(bytes.substr(0, 44), expected_header);
  EXPECT_EQ(uint8_t(bytes[4]), 48u);         // RIFF size 36 + 12
  EXPECT_EQ(uint8_t(bytes[40]), 12u);        // data size
  EXPECT_EQ(uint8_t(bytes[44 + 8]), 0xFFu);  // 32767 little-endian
  EXPECT_EQ(uint8_t(bytes[44 + 9]), 0x7Fu);

  // A pipe cannot be patched afterwards: its header says "unknown".
  const std::string fifo = Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    host::WavWriter s;
    std::string e;
    _exit(s.Open(fifo, 8000, e) && s.Write(frames, 3, e) && s.Close(e) ? 0 : 1);
  }
  const std::string streamed = Read(fifo);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(streamed.size(), 56u);
  EXPECT_EQ(streamed.substr(40, 4), std::string(4, '\xFF'));
}

}  // namespace
