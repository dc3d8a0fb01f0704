// Every input the fuzzers kept (fuzz/corpus/<target>.tar.xz) still ends in a defined way: a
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

// The corpora are replayed in shards, so that the test runner can spread them out.
constexpr int kShards = 8;

struct Shard {
  std::string target;
  int index;
};

// Every kShards-th file of the target's unpacked corpus, from the shard's index on.
std::vector<fs::path> ShardFiles(const Shard& s) {
  const fs::path dir = fs::path(REGRESS_CORPUS_DIR) / s.target;
  std::vector<fs::path> files;
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<fs::path> mine;
  for (size_t i = static_cast<size_t>(s.index); i < files.size(); i += kShards)
    mine.push_back(files[i]);
  return mine;
}

std::vector<uint8_t> Bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                              std::istreambuf_iterator<char>());
}

// The run-time errors a damaged file may end in: a short read, no memory left.
bool DefinedStop(int code) { return code == 100 || code == 203; }

class Corpus : public ::testing::TestWithParam<Shard> {};

void Replay(const std::string& target, const fs::path& path);

TEST_P(Corpus, EveryInputEndsInADefinedWay) {
  const std::vector<fs::path> files = ShardFiles(GetParam());
  ASSERT_FALSE(files.empty()) << "no corpus for " << GetParam().target;
  for (const fs::path& p : files) {
    SCOPED_TRACE(p.filename().string());
    Replay(GetParam().target, p);
  }
}

void Replay(const std::string& target, const fs::path& path) {
  const std::vector<uint8_t> b = Bytes(path);
  using namespace fuzzsupport;
  if (target == "mod" || target == "s3m") {
    // The loader targets' bodies: the model's checks hold after every load.
    const Outcome loaded =
        target == "mod" ? LoadModInput(b.data(), b.size()) : LoadS3mInput(b.data(), b.size());
    EXPECT_EQ(loaded.model_fault, nullptr) << loaded.model_fault;
    if (target == "s3m") {
      const Outcome far = LoadS3mFarTablesInput(b.data(), b.size());
      EXPECT_EQ(far.model_fault, nullptr) << far.model_fault;
      if (!far.stopped && far.loaded) {
        EXPECT_GT(far.trim.DroppedOrders, 0) << "405 orders or more";
      }
    }
    const Outcome o =
        target == "mod" ? RunModInput(b.data(), b.size()) : RunS3mInput(b.data(), b.size());
    EXPECT_EQ(o.model_fault, nullptr) << o.model_fault;
    if (o.stopped) {
      EXPECT_TRUE(DefinedStop(o.exit_code)) << o.exit_code;
    } else if (o.loaded) {
      EXPECT_EQ(o.load_status, 0);
      EXPECT_GT(o.ticks, 0u) << "a loaded song plays";
    } else {
      EXPECT_TRUE(o.load_status == 1 || o.load_status == 2) << o.load_status;
    }
  } else if (target == "star") {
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

std::vector<Shard> Shards() {
  std::vector<Shard> shards;
  for (const char* t : {"mod", "s3m", "star", "intro"})
    for (int i = 0; i < kShards; ++i) shards.push_back({t, i});
  return shards;
}

std::string Name(const ::testing::TestParamInfo<Shard>& info) {
  return info.param.target + "_" + std::to_string(info.param.index);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Corpus, ::testing::ValuesIn(Shards()), Name);

}  // namespace
