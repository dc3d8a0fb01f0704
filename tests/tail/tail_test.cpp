// Tests of the tail tool: offsets and tail bytes, refusals, atomic replacement, reruns.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/run_command.h"
#include "tools/tail/tail.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Filler(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// A stand-in for a linked program: filler with a tail record at `at`.
Bytes FakeProgram(size_t size, size_t at) {
  Bytes p = Filler(size, 3);
  std::memcpy(p.data() + at, tail::kMarker, tail::kMarkerSize);
  // Only the offset bytes that fit in the file: a marker at the very end has none.
  std::memset(p.data() + at + tail::kMarkerSize, 0,
              std::min<size_t>(8, size - at - tail::kMarkerSize));
  return p;
}

// A well-formed star object with n vertices and m faces.
Bytes Star(int n, int m) {
  Bytes s = {'S', 'T', 'A', 'R', static_cast<uint8_t>(n), 0, static_cast<uint8_t>(m), 0};
  Bytes body = Filler(static_cast<size_t>(6 * n + 6 * m), 9);
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

uint32_t Get32(const Bytes& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

using testutil::RunCommand;

class TailFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(SNOWSTAR_BINARY_DIR) / "tests" / "tail" /
          ("work-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

}  // namespace

TEST(TailBuild, PatchesOffsetsAndAppendsThePartsInOrder) {
  const Bytes program = FakeProgram(5000, 1234);
  const Bytes module = Filler(2172, 50), star = Star(20, 36), text = Filler(100, 77);
  Bytes out;
  tail::Layout layout;
  std::string error;
  ASSERT_TRUE(tail::BuildProgramFile(program, module, star, text, out, layout, error)) << error;
  EXPECT_EQ(layout.module_offset, 5000u);
  EXPECT_EQ(layout.star_offset, 5000u + 2172u);
  EXPECT_EQ(layout.text_offset, 5000u + 2172u + 344u);
  ASSERT_EQ(out.size(), 5000u + 2172u + 344u + 100u);
  EXPECT_EQ(Get32(out, 1234 + 16), 5000u);
  EXPECT_EQ(Get32(out, 1234 + 20), 7172u);
  // Everything but the two offsets is the linked program, byte for byte.
  for (size_t i = 0; i < 5000; ++i) {
    if (i >= 1234 + 16 && i < 1234 + 24) continue;
    ASSERT_EQ(out[i], program[i]) << "byte " << i;
  }
  EXPECT_TRUE(std::equal(module.begin(), module.end(), out.begin() + 5000));
  EXPECT_TRUE(std::equal(star.begin(), star.end(), out.begin() + 7172));
  EXPECT_TRUE(std::equal(text.begin(), text.end(), out.begin() + 7516));
}

TEST(TailBuild, RunningAgainOnTheResultGivesTheSameFile) {
  const Bytes program = FakeProgram(3000, 10);
  const Bytes module = Filler(700, 1), star = Star(3, 1), text = Filler(5, 2);
  Bytes once, twice;
  tail::Layout layout;
  std::string error;
  ASSERT_TRUE(tail::BuildProgramFile(program, module, star, text, once, layout, error)) << error;
  ASSERT_TRUE(tail::BuildProgramFile(once, module, star, text, twice, layout, error)) << error;
  EXPECT_EQ(once, twice);
  // With a different module the old tail is replaced, not extended.
  const Bytes other = Filler(90, 4);
  ASSERT_TRUE(tail::BuildProgramFile(once, other, star, text, twice, layout, error)) << error;
  EXPECT_EQ(layout.module_offset, 3000u);
  EXPECT_EQ(twice.size(), 3000u + 90u + star.size() + text.size());
}

TEST(TailBuild, RefusesUnfitInput) {
  Bytes twice = FakeProgram(4000, 100);
  std::memcpy(twice.data() + 3000, tail::kMarker, tail::kMarkerSize);
  Bytes bad_offset = FakeProgram(4000, 100);
  bad_offset[116] = 0xFF;  // a module offset beyond the file
  bad_offset[117] = 0xFF;
  Bytes bad_counts = Star(20, 36);
  bad_counts[6] = 37;
  struct Case {
    const char* name;
    Bytes program, module, star;
    const char* message;
  } cases[] = {
      {"no marker", Filler(4000, 1), Filler(10, 1), Star(1, 1), "is missing"},
      {"marker twice", twice, Filler(10, 1), Star(1, 1), "appears 2 times (at offsets 100, 3000)"},
      {"marker at the very end", FakeProgram(4000, 4000 - 16), Filler(10, 1), Star(1, 1),
       "not followed by the two offsets"},
      {"old offset out of the file", bad_offset, Filler(10, 1), Star(1, 1), "does not fit"},
      {"empty module", FakeProgram(4000, 100), Bytes{}, Star(1, 1), "module is empty"},
      {"star shorter than its head", FakeProgram(4000, 100), Filler(10, 1), Bytes{'S', 'T'},
       "less than its 8-byte head"},
      {"star counts disagree with its size", FakeProgram(4000, 100), Filler(10, 1), bad_counts,
       "need 350"},
  };
  for (const Case& c : cases) {
    Bytes out;
    tail::Layout layout;
    std::string error;
    EXPECT_FALSE(tail::BuildProgramFile(c.program, c.module, c.star, {}, out, layout, error))
        << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

TEST_F(TailFiles, UnreadablePartsLeaveTheProgramUntouched) {
  const fs::path program = dir / "program";
  const Bytes original = FakeProgram(2000, 64);
  WriteAll(program, original);
  WriteAll(dir / "module", Filler(100, 1));
  WriteAll(dir / "star", Star(2, 1));
  WriteAll(dir / "text", Filler(3, 1));
  struct Case {
    fs::path module, star, text;
    std::string message;
  } cases[] = {
      {dir / "missing.mod", dir / "star", dir / "text",
       (dir / "missing.mod").string() + ": cannot read the module"},
      {dir / "module", dir / "missing.bin", dir / "text",
       (dir / "missing.bin").string() + ": cannot read the star object"},
      {dir / "module", dir / "star", dir / "missing.txt",
       (dir / "missing.txt").string() + ": cannot read the trailing text"},
  };
  for (const Case& c : cases) {
    tail::Layout layout;
    std::string error;
    EXPECT_FALSE(tail::AppendTail(program.string(), c.module.string(), c.star.string(),
                                  c.text.string(), layout, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(ReadAll(program), original);
  }
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 4u) << "no temporary file may be left behind";
}

TEST_F(TailFiles, ReplacesTheProgramKeepingItsMode) {
  const fs::path program = dir / "program";
  WriteAll(program, FakeProgram(2000, 64));
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  WriteAll(dir / "module", Filler(100, 1));
  WriteAll(dir / "star", Star(2, 1));
  WriteAll(dir / "text", Filler(3, 1));
  tail::Layout layout;
  std::string error;
  ASSERT_TRUE(tail::AppendTail(program.string(), (dir / "module").string(), (dir / "star").string(),
                               (dir / "text").string(), layout, error))
      << error;
  EXPECT_EQ(fs::file_size(program), 2000u + 100u + 26u + 3u);
  EXPECT_EQ(fs::status(program).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The real thing: a linked program, the built fixture module and star object, and the tool
// run as the build runs it. The patched program finds both parts at its own offsets.
TEST_F(TailFiles, LinkedProgramReadsItsOwnTail) {
  const fs::path program = dir / "probe";
  fs::copy_file(TAIL_PROBE, program);
  const uintmax_t linked = fs::file_size(program);
  const uintmax_t module_size = fs::file_size(FIXTURE_MOD);
  WriteAll(dir / "text", Filler(7, 1));
  std::string out;
  ASSERT_EQ(RunCommand(program.string(), out), 0);
  EXPECT_EQ(out, "0 0 none none\n");
  const std::string tool = std::string(TAIL_TOOL) + " " + program.string() + " " + FIXTURE_MOD +
                           " " + STAR_OBJECT + " " + (dir / "text").string();
  ASSERT_EQ(RunCommand(tool, out), 0) << out;
  ASSERT_EQ(RunCommand(program.string(), out), 0);
  EXPECT_EQ(out,
            std::to_string(linked) + " " + std::to_string(linked + module_size) + " M.K. STAR\n");
  EXPECT_EQ(fs::file_size(program), linked + module_size + 344 + 7);
  // A second run, as after a build that did not relink, changes nothing.
  const Bytes before = ReadAll(program);
  ASSERT_EQ(RunCommand(tool, out), 0) << out;
  EXPECT_EQ(ReadAll(program), before);
}

TEST_F(TailFiles, ToolReportsARefusalAndFails) {
  WriteAll(dir / "plain", Filler(500, 1));
  std::string out;
  const std::string tool = std::string(TAIL_TOOL) + " " + (dir / "plain").string() + " " +
                           FIXTURE_MOD + " " + STAR_OBJECT + " " + FIXTURE_MOD;
  EXPECT_EQ(RunCommand(tool, out), 1);
  EXPECT_NE(out.find("snowstar-tail: " + (dir / "plain").string() +
                     ": the tail marker \"SNOWSTAR-TAIL-V1\" is missing"),
            std::string::npos)
      << out;
  EXPECT_EQ(RunCommand(std::string(TAIL_TOOL), out), 2);
  EXPECT_NE(out.find("usage: snowstar-tail"), std::string::npos);
}
