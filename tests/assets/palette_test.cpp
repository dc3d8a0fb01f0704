// The palettes: the entries the design fixes, checked on the sources and on the embedded data.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "intro/show_data.h"
#include "tools/embed/sources.h"

namespace {

std::string Source(const char* file) {
  std::string text;
  embed::Diagnostics diag;
  // EXPECT is used because ASSERT returns without a value, which a function returning a string
  // can't do. After a failure the test goes on with whatever `text` holds.
  EXPECT_TRUE(
      embed::ReadTextFile(std::string(SNOWSTAR_SOURCE_DIR) + "/assets/" + file, text, diag));
  return text;
}

// The source with entry `index` given new components.
std::string WithEntry(std::string text, int index, const std::string& rgb) {
  // Only spaces may stand between the line start and the index, and at least one must follow it,
  // so index 5 matches neither 15 nor 50. Anything after the third component is kept.
  std::regex line("(^|\\n) *" + std::to_string(index) + " +[0-9]+ +[0-9]+ +[0-9]+");
  // The group is written $01 because digits follow it. For index 15, "$115" would be read as group
  // 11, while "$0115" is group 1 followed by 15. The group puts the line break back, so line
  // numbers stay the same. Without a match the text comes back unchanged.
  return std::regex_replace(text, line, "$01" + std::to_string(index) + " " + rgb,
                            std::regex_constants::format_first_only);
}

std::string CheckShow(const std::string& text) {
  embed::Diagnostics diag;
  embed::Palette pal;
  // The design rules are applied only to a palette that parsed, so a malformed source yields just
  // the parser's messages.
  if (embed::ParsePalette(text, "p.txt", pal, diag)) embed::CheckShowPalette(pal, "p.txt", diag);
  return diag.Text();
}

std::string CheckClosing(const std::string& text) {
  embed::Diagnostics diag;
  embed::Palette pal;
  if (embed::ParsePalette(text, "c.txt", pal, diag)) embed::CheckClosingPalette(pal, "c.txt", diag);
  return diag.Text();
}

}  // namespace

TEST(Palette, DeliveredSourcesPass) {
  // The tests below edit these same sources. As they pass unedited, a message there comes from the
  // edit.
  EXPECT_EQ(CheckShow(Source("show_palette.txt")), "");
  EXPECT_EQ(CheckClosing(Source("closing_palette.txt")), "");
}

TEST(Palette, ShowPaletteRefusesChangedFixedEntries) {
  const std::string good = Source("show_palette.txt");
  // Each case spoils one entry. Entry 230 gets unequal components, while 240 gets equal ones that
  // are too dark for its place. Entry 80 gets 50 as its first component, outside the 42 to 18 that
  // the ramp from entry 75 to 96 spans.
  struct Case {
    int index;
    const char* rgb;
    const char* message;
  } cases[] = {
      {0, "0 0 1", "entry 0 is (0, 0, 1), must be (0, 0, 0) (the background)"},
      {15, "60 61 61", "entry 15 is (60, 61, 61), must be (61, 61, 61)"},
      {35, "61 10 10", "entry 35 is (61, 10, 10), off the even ramp from entry 32 to 39"},
      {52, "0 0 61", "entry 52 is (0, 0, 61), off the even ramp from entry 49 to 55"},
      {75, "43 21 37", "entry 75 is (43, 21, 37), must be (42, 21, 37)"},
      {96, "18 9 17", "must be (18, 9, 16)"},
      {80, "50 21 37", "entry 80 is (50, 21, 37), off the even ramp from entry 75 to 96"},
      {212, "0 0 1", "entry 212 is (0, 0, 1), must be black"},
      {230, "20 21 20", "entry 230 is (20, 21, 20), must be a grey (equal components)"},
      {240, "11 11 11",
       "entry 240 is (11, 11, 11), must be a grey brighter than the entry before it"},
      {247, "57 57 57", "must be (56, 56, 56)"},
      {250, "63 63 63", "entry 250 is (63, 63, 63), must be (62, 62, 62) (the snow)"},
  };
  for (const Case& c : cases) {
    const std::string text = WithEntry(good, c.index, c.rgb);
    // This catches an edit that did nothing, either because the entry was not found or because it
    // already had these components.
    ASSERT_NE(text, good) << c.index;
    const std::string messages = CheckShow(text);
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.index << ":\n" << messages;
    EXPECT_NE(messages.find("p.txt:"), std::string::npos) << "the message names the line";
  }
}

TEST(Palette, FreeEntriesMayChange) {
  const std::string good = Source("show_palette.txt");
  // Both edits are made to one text, so entries 1 and 255 are shown to be free of any rule at
  // once.
  EXPECT_EQ(CheckShow(WithEntry(WithEntry(good, 1, "63 0 0"), 255, "1 2 3")), "");
}

TEST(Palette, ClosingPaletteRefusesBrokenEntries) {
  const std::string good = Source("closing_palette.txt");
  EXPECT_NE(CheckClosing(WithEntry(good, 5, "1 1 1")).find("entry 5 is (1, 1, 1), must be black"),
            std::string::npos);
  EXPECT_NE(CheckClosing(WithEntry(good, 20, "30 30 31")).find("must be a grey"),
            std::string::npos);
  // Only the entry number is looked for, so this case doesn't fix which rule is reported.
  EXPECT_NE(CheckClosing(WithEntry(good, 100, "0 9 0")).find("entry 100"), std::string::npos);
  EXPECT_NE(CheckClosing(WithEntry(good, 255, "62 63 63")).find("must be (63, 63, 63) (white)"),
            std::string::npos);
}

TEST(Palette, ParserRefusesMalformedLines) {
  // 256 and 64 are the first values past their ranges. A duplicate is reported on its second line
  // and names the first, while a missing entry has no line to name.
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"0 0 0\n", "p.txt:1: expected four numbers"},
      {"0 0 0 x\n", "p.txt:1: expected four numbers"},
      {"256 0 0 0\n", "p.txt:1: index 256 is outside 0..255"},
      {"0 0 0 64\n", "p.txt:1: component 64 is outside 0..63"},
      {"0 0 0 0\n0 1 1 1\n", "p.txt:2: entry 0 is already given on line 1"},
      {"0 0 0 0\n", "p.txt: entry 1 is missing"},
  };
  for (const Case& c : cases) {
    // The second CheckShow call only builds the failure text and runs only when the expectation
    // fails.
    EXPECT_NE(CheckShow(c.text).find(c.message), std::string::npos) << c.text << CheckShow(c.text);
  }
}

TEST(Palette, EmbeddedShowPaletteHoldsTheDrawnColours) {
  // Entry i takes the three bytes from 3 * i, so entry 60 is read from offsets 180 to 182.
  auto rgb = [](int i) {
    return std::to_string(ShowPalette[3 * i]) + "," + std::to_string(ShowPalette[3 * i + 1]) + "," +
           std::to_string(ShowPalette[3 * i + 2]);
  };
  EXPECT_EQ(rgb(0), "0,0,0");
  EXPECT_EQ(rgb(60), "61,31,53");
  EXPECT_EQ(rgb(75), "42,21,37");
  EXPECT_EQ(rgb(96), "18,9,16");
  EXPECT_EQ(rgb(111), "0,0,0");
  EXPECT_EQ(rgb(212), "0,0,0");
  EXPECT_EQ(rgb(250), "62,62,62");
  // 768 is 256 entries of 3 components. ASSERT stops at the first bad byte, so one fault doesn't
  // print hundreds of failures.
  for (int i = 0; i < 768; ++i) ASSERT_LE(ShowPalette[i], 63);
  for (int i = 0; i < 768; ++i) ASSERT_LE(ClosingPalette[i], 63);
}
