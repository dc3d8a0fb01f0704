// The embed tool as the build runs it: a good source tree gives the file, a broken one fails.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/run_command.h"

namespace fs = std::filesystem;

namespace {

using testutil::RunCommand;

}  // namespace

TEST(EmbedTool, WritesTheSourceOrFailsWithTheSourceLine) {
  const fs::path dir = fs::path(SNOWSTAR_BINARY_DIR) / "tests" / "assets" / "embed-work";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy(fs::path(SNOWSTAR_SOURCE_DIR) / "assets", dir / "assets");
  const fs::path out = dir / "show_data.cpp";
  const std::string cmd =
      std::string(EMBED_TOOL) + " " + (dir / "assets").string() + " " + out.string();
  std::string output;
  ASSERT_EQ(RunCommand(cmd, output), 0) << output;
  ASSERT_TRUE(fs::exists(out));
  std::ifstream in(out);
  std::string generated((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* symbol :
       {"ShowPalette[768]", "ClosingPalette[768]", "LogoImage[74 * 34]", "FontBitmap[319 * 17]",
        "ClosingImage[1 + 255 * 24]", "GreetingText[62][42]", "EndScreenImage[4000]"}) {
    EXPECT_NE(generated.find(symbol), std::string::npos) << symbol;
  }

  // Break the text's third record: the tool names file and line, and writes nothing.
  fs::remove(out);
  const fs::path greeting = dir / "assets" / "greeting.txt";
  std::ifstream gin(greeting);
  std::string text((std::istreambuf_iterator<char>(gin)), std::istreambuf_iterator<char>());
  gin.close();
  const size_t at = text.find("merry christmas&");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 16, "Merry christmas&");
  std::ofstream(greeting, std::ios::trunc) << text;
  int line = 1;
  for (size_t i = 0; i < at; ++i) line += text[i] == '\n';
  EXPECT_EQ(RunCommand(cmd, output), 1);
  EXPECT_NE(output.find(greeting.string() + ":" + std::to_string(line) + ": capital 'M'"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("1 error; nothing written"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
  fs::remove_all(dir);
}
