// Output files: replaced only when complete, kept byte for byte on failure, streams,
// links, full disks and signals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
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

TEST_F(OutputFileTest, ASignalRemovesTheTemporaryAndEndsWithThatSignal) {
  const std::string path = Path("a.wav");
  Put(path, "hello\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    host::RemoveOutputsOnSignal();
    host::OutputFile out;
    std::string error;
    if (!out.Open(path, error)) _exit(3);
    out.Write("partial", 7);
    raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(Read(path), "hello\n");
  EXPECT_EQ(Entries(), 1u);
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
