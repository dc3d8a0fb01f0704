// Names made safe for a terminal: control characters become '?', other UTF-8 stays.
#include "host/common/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(ShownText, ControlCharactersBecomeMarksAndOtherTextStays) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"song.mod", "song.mod"},
      {"a\x1b]0;title\x07z", "a?]0;title?z"},  // OSC: retitles the terminal
      {"a\nb\tc\rd", "a?b?c?d"},
      {"nul\0x"s, "nul?x"},
      {"del\x7f", "del?"},
      {"c1\xc2\x9b"
       "2J",
       "c1?2J"},  // CSI as UTF-8
      {"lone\x9b"
       "2J",
       "lone?2J"},  // CSI as an 8-bit byte
      {"caf\xc3\xa9 \xc4\x81 \xe2\x99\xab", "caf\xc3\xa9 \xc4\x81 \xe2\x99\xab"},  // é ā ♫
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::ShownText(c.in), c.out) << c.in;
}

}  // namespace
