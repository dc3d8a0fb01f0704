// The whole show against its stored trace: one line a frame with a hash of the picture.
// Regenerate the stored trace with SNOWSTAR_UPDATE_TRACE=1 after an intended change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../intro/run_fixture.h"
#include "intro/intro.h"

namespace {

const std::string kTracePath = std::string(SNOWSTAR_SOURCE_DIR) + "/tests/show/show_trace.txt";
constexpr uint64_t kEscFrame = 1200;
std::vector<std::string> g_lines;

uint64_t Fnv(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

void Record(const pc::Frame& f) {
  uint64_t h = 0xCBF29CE484222325ull;
  if (f.graphics) {
    h = Fnv(h, f.pixels, 64000);
    h = Fnv(h, f.palette, 768);
  } else {
    h = Fnv(h, f.text, 32768);
    const uint8_t state[] = {static_cast<uint8_t>(f.start_address), static_cast<uint8_t>(f.start_address >> 8),
                             f.preset_row_scan, f.cursor_visible, f.cursor_row, f.cursor_column};
    h = Fnv(h, state, sizeof state);
  }
  char line[64];
  std::snprintf(line, sizeof line, "%05llu %s %016llx", static_cast<unsigned long long>(f.number),
                f.graphics ? "g" : "t", static_cast<unsigned long long>(h));
  g_lines.push_back(line);
}

}  // namespace

TEST(ShowTrace, EveryFrameMatchesTheStoredTrace) {
  g_lines.clear();
  headless::Options o = fixture::ShowOptions(fixture::StarProgram("trace_star.bin"), kEscFrame);
  o.on_frame = Record;
  const headless::Result r = headless::Run(IntroMain, o);
  ASSERT_EQ(r.exit_code, 0);
  ASSERT_FALSE(r.capped);

  if (const char* update = std::getenv("SNOWSTAR_UPDATE_TRACE"); update && std::string(update) == "1") {
    std::ofstream out(kTracePath);
    for (const std::string& l : g_lines) out << l << "\n";
    GTEST_SKIP() << "wrote " << g_lines.size() << " lines to " << kTracePath;
  }
  std::ifstream in(kTracePath);
  ASSERT_TRUE(in) << "no stored trace at " << kTracePath << " (make one with SNOWSTAR_UPDATE_TRACE=1)";
  std::vector<std::string> stored;
  for (std::string l; std::getline(in, l);) stored.push_back(l);
  for (size_t i = 0; i < std::min(stored.size(), g_lines.size()); ++i) {
    ASSERT_EQ(g_lines[i], stored[i]) << "first difference at line " << i + 1;
  }
  EXPECT_EQ(g_lines.size(), stored.size());
}
