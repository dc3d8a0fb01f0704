// Every input the fuzzers kept (fuzz/corpus/<target>) still ends in a defined way: a
// load status, a run-time error stop of the I/O or heap kind, or a normal end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/harness.h"

namespace {

namespace fs = std::filesystem;

struct Input {
  std::string target;
  fs::path path;
};

std::vector<Input> CorpusInputs() {
  std::vector<Input> inputs;
  for (const char* target : {"mod", "s3m", "star", "intro"}) {
    const fs::path dir = fs::path(SNOWSTAR_SOURCE_DIR) / "fuzz" / "corpus" / target;
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) inputs.push_back({target, p});
  }
  return inputs;
}

std::vector<uint8_t> Bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The run-time errors a damaged file may end in: a short read, no memory left.
bool DefinedStop(int code) { return code == 100 || code == 203; }

class Corpus : public ::testing::TestWithParam<Input> {};

TEST_P(Corpus, EndsInADefinedWay) {
  const Input& in = GetParam();
  const std::vector<uint8_t> b = Bytes(in.path);
  using namespace fuzzsupport;
  if (in.target == "mod" || in.target == "s3m") {
    const Outcome o = in.target == "mod" ? RunModInput(b.data(), b.size()) : RunS3mInput(b.data(), b.size());
    if (o.stopped) {
      EXPECT_TRUE(DefinedStop(o.exit_code)) << o.exit_code;
    } else if (o.loaded) {
      EXPECT_EQ(o.load_status, 0);
      EXPECT_GT(o.ticks, 0u) << "a loaded song plays";
    } else {
      EXPECT_TRUE(o.load_status == 1 || o.load_status == 2) << o.load_status;
    }
  } else if (in.target == "star") {
    const Outcome o = RunStarInput(b.data(), b.size());
    if (o.stopped) {
      EXPECT_EQ(o.exit_code, 100);
    } else {
      EXPECT_EQ(o.frames, 15u);
    }
  } else {
    const Outcome o = RunIntroInput(b.data(), b.size());
    EXPECT_TRUE(o.exit_code == 0 || DefinedStop(o.exit_code)) << o.exit_code;
    EXPECT_FALSE(o.capped) << "Esc ends the show and the closing sequence ends it";
    if (o.exit_code == 0) {
      EXPECT_GT(o.frames, 3u) << "the show ran to Esc";
    }
  }
}

std::string Name(const ::testing::TestParamInfo<Input>& info) {
  std::string n = info.param.target + "_" + info.param.path.filename().string();
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Corpus, ::testing::ValuesIn(CorpusInputs()), Name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);

}  // namespace
