// Every build tool, given a directory or /dev/zero for any of its inputs, says so in one
// clear message and exits with 1: no uncaught exception, no unbounded read, no output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/run_command.h"

namespace {

namespace fs = std::filesystem;

struct ToolCase {
  std::string tool;
  std::vector<std::string> inputs;  // usable inputs; each is replaced by a bad one in turn
  bool output;                      // an output path follows the inputs
  bool rewrites_first = false;      // the first input is replaced, so it must be a file
};

class ToolInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("snowstar-tools-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "folder");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ToolInputs, DirectoryOrEndlessDeviceGivesAMessageAndExitOne) {
  const std::string src = SNOWSTAR_SOURCE_DIR;
  const std::string score = src + "/assets/music/score.txt";
  const std::string recipes = src + "/assets/music/instruments.txt";
  const std::string text = src + "/assets/tail.txt";
  const ToolCase tools[] = {
      // PROGRAM MODULE STAR TEXT: every input is read before any is looked at.
      {TAIL_TOOL, {text, text, text, text}, false, true},
      {STAR_TOOL, {src + "/assets/star.txt"}, true},
      {MUSIC_TOOL, {score, recipes}, true},
  };
  const struct {
    std::string path;
    std::string says;
  } bad[] = {
      {(dir_ / "folder").string(), "is a directory"},
      {"/dev/zero", "more than"},
  };
  for (const ToolCase& t : tools) {
    for (const auto& b : bad) {
      for (size_t k = 0; k < t.inputs.size(); ++k) {
        std::string cmd = t.tool;
        for (size_t j = 0; j < t.inputs.size(); ++j) cmd += " " + (j == k ? b.path : t.inputs[j]);
        const fs::path out = dir_ / "out";
        if (t.output) cmd += " " + out.string();
        std::string output;
        SCOPED_TRACE(cmd);
        EXPECT_EQ(testutil::RunCommand(cmd, output), 1) << output;
        const bool device_first = t.rewrites_first && k == 0 && b.path == "/dev/zero";
        const std::string says = device_first ? "not a regular file" : b.says;
        EXPECT_NE(output.find(b.path + ": "), std::string::npos) << output;
        EXPECT_NE(output.find(says), std::string::npos) << output;
        EXPECT_EQ(output.find("terminate"), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(out));
      }
    }
  }
}

TEST_F(ToolInputs, EmbedRefusesASourceThatIsADirectoryOrEndless) {
  // The asset folder with its palette a directory, then a link to /dev/zero.
  const fs::path assets = fs::path(SNOWSTAR_SOURCE_DIR) / "assets";
  const fs::path copy = dir_ / "assets";
  fs::copy(assets, copy, fs::copy_options::recursive);
  fs::remove(copy / "show_palette.txt");
  fs::create_directory(copy / "show_palette.txt");
  const fs::path out = dir_ / "show_data.cpp";
  std::string output;
  const std::string cmd = std::string(EMBED_TOOL) + " " + copy.string() + " " + out.string();
  EXPECT_EQ(testutil::RunCommand(cmd, output), 1) << output;
  EXPECT_NE(output.find("show_palette.txt: is a directory"), std::string::npos) << output;
  fs::remove(copy / "show_palette.txt");
  fs::create_symlink("/dev/zero", copy / "show_palette.txt");
  EXPECT_EQ(testutil::RunCommand(cmd, output), 1) << output;
  EXPECT_NE(output.find("show_palette.txt: more than"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
