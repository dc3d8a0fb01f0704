// Greeting text: typing, line layout, blank cells, the pause, the wipe and the end mark.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "intro/intro.h"
#include "intro/show_data.h"
#include "show_fixture.h"

namespace {

struct Text {
  uint8_t records[kTextLines][42] = {};
  explicit Text(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
      records[i][0] = static_cast<uint8_t>(lines[i].size());
      std::memcpy(&records[i][1], lines[i].data(), lines[i].size());
    }
  }
};

int GlyphIndex(char ch) { return static_cast<int>(std::strchr(FontOrder, ch) - FontOrder); }

// The 8x17 cell at (x, y) holds glyph g exactly (wrapping like the page does).
bool CellIsGlyph(int16_t x, int16_t y, int g) {
  for (int r = 0; r < 17; ++r) {
    for (int c = 0; c < 8; ++c) {
      const uint8_t want = g < 0 ? 0 : FontBitmap[r * 319 + 8 * g + 1 + c];
      if (GetPixel(static_cast<int16_t>(x + c), static_cast<int16_t>(y + r)) != want) return false;
    }
  }
  return true;
}

bool RowIs(int y, uint8_t v) {
  for (int x = 0; x < 320; ++x) {
    if (Page[y * 320 + x] != v) return false;
  }
  return true;
}

}  // namespace

TEST(Scroller, GlyphCellIsCutFromTheFontBitmap) {
  for (int g : {0, 17, 38}) {
    GetGlyph(static_cast<int16_t>(g));
    for (int r = 0; r < 17; ++r) {
      for (int c = 0; c < 8; ++c)
        ASSERT_EQ(GlyphCell[r * 8 + c], FontBitmap[r * 319 + 8 * g + 1 + c]);
    }
  }
}

TEST(Scroller, TypesLinesCentredAndMovesDownOnEmptyLines) {
  fixture::TestPage page;
  const Text t({"ab&zz", "&", "c d&", "$", "q&"});
  InitScroller(t.records);
  EXPECT_EQ(LineStartX, 160 - 4 * 3);
  DrawScroller(t.records);
  EXPECT_TRUE(CellIsGlyph(149, 104, GlyphIndex('a')));
  DrawScroller(t.records);
  EXPECT_TRUE(CellIsGlyph(157, 104, GlyphIndex('b')));
  DrawScroller(t.records);  // "&": the characters after it are never read
  EXPECT_EQ(ScrollLine, 2);
  DrawScroller(t.records);  // an empty line draws nothing and moves 18 rows on
  EXPECT_EQ(ScrollLine, 3);
  EXPECT_EQ(LineOffset, 36);
  for (int i = 0; i < 3; ++i) DrawScroller(t.records);
  EXPECT_TRUE(CellIsGlyph(145, 140, GlyphIndex('c')));
  EXPECT_TRUE(CellIsGlyph(161, 140, GlyphIndex('d')));
  int drawn = 0;
  for (int i = 0; i < 64000; ++i) drawn += Page[i] != 0;
  DrawScroller(t.records);  // "&"
  DrawScroller(t.records);  // "$"
  EXPECT_EQ(TextDone, 1);
  const std::vector<uint8_t> before(Page, Page + 64000);
  for (int i = 0; i < 500; ++i) DrawScroller(t.records);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), Page));
  EXPECT_EQ(ScrollLine, 4);
  int after = 0;
  for (int i = 0; i < 64000; ++i) after += Page[i] != 0;
  EXPECT_EQ(after, drawn);
}

TEST(Scroller, UnknownCharactersAreBlankCellsOfOneStep) {
  fixture::TestPage page;
  std::fill(Page, Page + 64000, 9);
  const Text t({"a :-'Ab&", "$"});
  InitScroller(t.records);
  const int16_t x0 = static_cast<int16_t>(LineStartX + 1);
  for (int i = 0; i < 7; ++i) DrawScroller(t.records);
  EXPECT_TRUE(CellIsGlyph(x0, 104, GlyphIndex('a')));
  for (int k = 1; k <= 5; ++k)
    EXPECT_TRUE(CellIsGlyph(static_cast<int16_t>(x0 + 8 * k), 104, -1)) << k;
  EXPECT_TRUE(CellIsGlyph(static_cast<int16_t>(x0 + 48), 104, GlyphIndex('b')));
  EXPECT_EQ(PenAdvance, 56);
}

TEST(Scroller, FortyCharacterLineStartsInTheRowAbove) {
  fixture::TestPage page;
  const std::string line(40, 'k');
  const Text t({line + "&", "$"});
  InitScroller(t.records);
  EXPECT_EQ(LineStartX, -4);
  DrawScroller(t.records);
  const int g = GlyphIndex('k');
  for (int r = 0; r < 17; ++r) {
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(page.at(317 + c, 103 + r), FontBitmap[r * 319 + 8 * g + 1 + c]);
    for (int c = 3; c < 8; ++c)
      EXPECT_EQ(page.at(c - 3, 104 + r), FontBitmap[r * 319 + 8 * g + 1 + c]);
  }
  for (int i = 1; i < 40; ++i) DrawScroller(t.records);
  EXPECT_TRUE(CellIsGlyph(-3 + 39 * 8, 104, g));  // the last cell ends at x = 316
}

TEST(Scroller, PauseOf300FramesThenAWipeOf93Rows) {
  fixture::TestPage page;
  const Text t({"ab&", "%#", "x&", "$"});
  InitScroller(t.records);
  for (int y = 100; y < 200; ++y) std::fill(Page + y * 320, Page + y * 320 + 320, 5);
  for (int i = 0; i < 3; ++i) DrawScroller(t.records);  // "a", "b", "&"
  DrawScroller(t.records);                              // "%": the pause starts
  EXPECT_EQ(Pausing, 1);
  const std::vector<uint8_t> typed(Page, Page + 64000);
  for (int i = 0; i < 299; ++i) DrawScroller(t.records);
  EXPECT_TRUE(std::equal(typed.begin(), typed.end(), Page));
  EXPECT_EQ(Pausing, 1);
  DrawScroller(t.records);  // the 300th frame ends the pause and already wipes row 104
  EXPECT_EQ(Pausing, 0);
  EXPECT_TRUE(RowIs(104, 0));
  EXPECT_TRUE(std::equal(typed.begin() + 105 * 320, typed.end(), Page + 105 * 320));
  for (int i = 1; i < 93; ++i) {
    EXPECT_EQ(Wiping, 1) << i;
    DrawScroller(t.records);
  }
  EXPECT_EQ(Wiping, 0);
  for (int y = 104; y <= 196; ++y) EXPECT_TRUE(RowIs(y, 0)) << y;
  for (int y : {100, 101, 102, 103, 197, 198, 199}) EXPECT_TRUE(RowIs(y, 5)) << y;
  EXPECT_EQ(ScrollLine, 3);
  EXPECT_EQ(LineOffset, 0);
  DrawScroller(t.records);  // the frame after the wipe types the next page
  EXPECT_TRUE(CellIsGlyph(static_cast<int16_t>(160 - 8 + 1), 104, GlyphIndex('x')));
}

TEST(Scroller, TextWithoutAnEndMarkEndsAtItsLastRecord) {
  fixture::TestPage page;
  const Text t(std::vector<std::string>(kTextLines, "ab&"));
  InitScroller(t.records);
  int steps = 0;
  for (; steps < 5000 && TextDone == 0; ++steps) DrawScroller(t.records);
  EXPECT_EQ(TextDone, 1);
  EXPECT_EQ(steps, kTextLines * 3 + 1);
  EXPECT_TRUE(page.guards_intact());
}

TEST(Scroller, LineWithoutAnEndRunsOnButStaysInsideTextAndPage) {
  fixture::TestPage page;
  Text t({});
  for (auto& rec : t.records) std::memset(&rec[1], 'a', 41);
  InitScroller(t.records);
  for (int i = 0; i < 5000; ++i) DrawScroller(t.records);
  EXPECT_TRUE(page.guards_intact());
}
