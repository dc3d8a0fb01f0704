// Every input the XM fuzzers kept (fuzz/corpus/xm.tar.xz) still ends in a defined way
// through the XM targets' bodies: the XM model's checks hold after the load and after
// playback, and a stop is only of the I/O or heap kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/harness_xm.h"

namespace {

namespace fs = std::filesystem;

constexpr int kShards = 4;

class XmCorpus : public ::testing::TestWithParam<int> {};

TEST_P(XmCorpus, EveryInputEndsInADefinedWay) {
  const fs::path dir = fs::path(REGRESS_CORPUS_DIR) / "xm";
  std::vector<fs::path> files;
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 10u) << "no xm corpus";
  for (size_t i = size_t(GetParam()); i < files.size(); i += kShards) {
    SCOPED_TRACE(files[i].filename().string());
    std::ifstream f(files[i], std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)),
                                 std::istreambuf_iterator<char>());
    const fuzzsupport::Outcome loaded = fuzzsupport::LoadXmInput(b.data(), b.size());
    EXPECT_EQ(loaded.model_fault, nullptr) << loaded.model_fault;
    const fuzzsupport::Outcome o = fuzzsupport::RunXmInput(b.data(), b.size());
    EXPECT_EQ(o.model_fault, nullptr) << o.model_fault;
    if (o.stopped) {
      EXPECT_TRUE(o.exit_code == 100 || o.exit_code == 203) << o.exit_code;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, XmCorpus, ::testing::Range(0, kShards));

}  // namespace
