// The end screen source: code page 437 mapping, the frame's rules and colours, blank lines.
#include <gtest/gtest.h>

#include <string>

#include "intro/show_data.h"
#include "tools/embed/sources.h"

namespace {

// Seven framed lines that pass the checks.
const std::string kGood =
    "; test\n"
    "t ─♦─\na 828\n"
    "t hi\na BF\n"
    "t ──\na 88\n"
    "t x\na 3\n"
    "t y\na 2\n"
    "t ─☼\na 8A\n"
    "t z\na F\n";

std::string Check(const std::string& text, std::array<uint8_t, 4000>* out = nullptr) {
  embed::Diagnostics diag;
  std::array<uint8_t, 4000> screen{};
  embed::ParseEndScreen(text, "e.txt", screen, diag);
  if (out) *out = screen;
  return diag.Text();
}

void ExpectMessage(const std::string& messages, const std::string& want) {
  EXPECT_NE(messages.find(want), std::string::npos) << "want: " << want << "\ngot:\n" << messages;
}

}  // namespace

TEST(EndScreen, MapsUtf8ToCodePage437Cells) {
  std::array<uint8_t, 4000> s{};
  ASSERT_EQ(Check(kGood, &s), "");
  EXPECT_EQ(s[0], 196);
  EXPECT_EQ(s[1], 8);
  EXPECT_EQ(s[2], 4);  // the diamond ornament
  EXPECT_EQ(s[3], 2);
  EXPECT_EQ(s[160], 'h');
  EXPECT_EQ(s[161], 11);
  EXPECT_EQ(s[5 * 160 + 2], 15);  // the sun ornament
  EXPECT_EQ(s[5 * 160 + 3], 10);
  // Cells past the given text are spaces in attribute 7.
  EXPECT_EQ(s[6], ' ');
  EXPECT_EQ(s[7], 7);
  EXPECT_EQ(s[3999], 7);
}

TEST(EndScreen, CodePageTableRoundTrips) {
  EXPECT_EQ(embed::UnicodeToCp437(U'─'), 196);
  EXPECT_EQ(embed::UnicodeToCp437(U'♦'), 4);
  EXPECT_EQ(embed::UnicodeToCp437(U'é'), 0x82);
  EXPECT_EQ(embed::UnicodeToCp437(U'█'), 0xDB);
  EXPECT_EQ(embed::UnicodeToCp437(U'A'), 'A');
  EXPECT_EQ(embed::UnicodeToCp437(U'€'), -1);
}

TEST(EndScreen, RefusesBrokenScreens) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"text on line 9", kGood + "t \na \nt oops\na 7\n",
       "e.txt:18: line 9 must be blank (spaces in attribute 7)"},
      {"colour on line 8", kGood + "t  \na 1\n", "e.txt:16: line 8 must be blank"},
      {"rule in the wrong colour", "t ─\na 7\n",
       "e.txt:1: line 1 column 1: a rule line holds '─' in attribute 8"},
      {"no rule on line 3", "t ─\na 8\nt a\na B\nt abc\na BBB\n",
       "e.txt:5: line 3 must be a horizontal rule"},
      {"text in grey", "t ─\na 8\nt hi\na B8\n", "e.txt:3: line 2 column 2: text uses bright cyan"},
      {"no attribute line", "t ─\nt x\na B\n", "e.txt:1: this text line has no attribute line"},
      {"attributes without text", "a 8\n", "e.txt:1: an attribute line must follow its text line"},
      {"not hex", "t ─\na G\n", "e.txt:2: attribute 1 is not a hex digit"},
      {"outside code page 437", "t ─€\na 88\n",
       "e.txt:1: character 2 (U+20AC) has no code page 437 form"},
      {"too wide", "t " + std::string(81, '-') + "\na 8\n",
       "e.txt:1: 81 characters; a screen line holds 80"},
      {"bad utf-8", "t \xC3\na 8\n", "e.txt:1: not valid UTF-8"},
      {"unknown line", "x ─\n", "e.txt:1: expected \"t \" (text)"},
  };
  for (const Case& c : cases) ExpectMessage(Check(c.text), c.message);
}

TEST(EndScreen, DeliveredScreenIsFramedAndLeavesTheLowerLinesBlank) {
  std::string text;
  embed::Diagnostics diag;
  ASSERT_TRUE(
      embed::ReadTextFile(std::string(SNOWSTAR_SOURCE_DIR) + "/assets/endscreen.txt", text, diag));
  EXPECT_EQ(Check(text), "");
  for (int row : {0, 2, 5}) {
    int rule = 0, ornaments = 0;
    for (int c = 0; c < 80; ++c) {
      rule += EndScreenImage[(row * 80 + c) * 2] == 196;
      ornaments += EndScreenImage[(row * 80 + c) * 2 + 1] == 2 ||
                   EndScreenImage[(row * 80 + c) * 2 + 1] == 10;
    }
    EXPECT_GT(rule, 60) << "line " << row + 1;
    EXPECT_GT(ornaments, 1) << "line " << row + 1;
  }
  for (int i = 7 * 160; i < 4000; i += 2) {
    ASSERT_EQ(EndScreenImage[i], ' ');
    ASSERT_EQ(EndScreenImage[i + 1], 7);
  }
}
