// The PGM reader and the checks of the logo, the closing picture and the font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intro/show_data.h"
#include "tools/embed/sources.h"

namespace {

// An ASCII PGM of w x h pixels, all `fill`, one row a line, with `set` applied.
std::string Pgm(int w, int h, int fill, std::vector<std::array<int, 3>> set = {}) {
  // Each entry of `set` is {x, y, value} and lands at offset y * w + x after the fill, so a later
  // entry for the same pixel wins. The coordinates are not checked and must lie inside w x h.
  std::vector<int> px(static_cast<size_t>(w * h), fill);
  for (auto [x, y, v] : set) px[static_cast<size_t>(y * w + x)] = v;
  std::string s = "P2\n# test\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) s += std::to_string(px[static_cast<size_t>(y * w + x)]) + " ";
    s += "\n";
  }
  return s;
}

std::string CheckLogo(const std::string& pgm) {
  embed::Diagnostics diag;
  embed::Image img;
  // The check runs only on an image that parsed, so an empty result means that neither step had
  // anything to report.
  if (embed::ParsePgm(pgm, "logo.pgm", img, diag)) embed::CheckLogo(img, "logo.pgm", diag);
  return diag.Text();
}

std::string CheckClosing(const std::string& pgm) {
  embed::Diagnostics diag;
  embed::Image img;
  if (embed::ParsePgm(pgm, "c.pgm", img, diag)) embed::CheckClosingImage(img, "c.pgm", diag);
  return diag.Text();
}

void ExpectMessage(const std::string& messages, const std::string& want) {
  // A substring is enough, so a case may leave out the file and line prefix and other messages may
  // stand beside the wanted one.
  EXPECT_NE(messages.find(want), std::string::npos) << "want: " << want << "\ngot:\n" << messages;
}

}  // namespace

TEST(Pgm, ReadsAsciiAndBinaryAlike) {
  embed::Diagnostics diag;
  embed::Image a, b;
  ASSERT_TRUE(embed::ParsePgm("P2\n3 2\n255\n0 11 35\n# c\n12 13 14\n", "a", a, diag))
      << diag.Text();
  // The zero pixel is added as a char because a string literal would end at it. The other bytes
  // are 11, 35, 12, 13 and 14. In ASCII, 11 to 13 are whitespace and 35 is '#', so a reader that
  // went on skipping blanks or comments after the header would lose pixels.
  const std::string bin = std::string("P5\n3 2\n255\n") + '\0' + "\x0b\x23\x0c\x0d\x0e";
  ASSERT_TRUE(embed::ParsePgm(bin, "b", b, diag)) << diag.Text();
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(a.pixels, (std::vector<uint8_t>{0, 11, 35, 12, 13, 14}));
  EXPECT_EQ(a.lines[3], 6);  // the source line of each ASCII pixel
}

TEST(Pgm, RefusesBrokenFiles) {
  // `message` is the part of the text that must appear. In the case with maximum 20, pixel 21 fits
  // a byte but is still refused, since the limit is the file's own maximum.
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"P3\n1 1\n255\n0\n", "x.pgm:1: not a PGM image"},
      {"P2\n2\n", "bad PGM header"},
      {"P2\n2 2\n65535\n0 0 0 0\n", "x.pgm:3: maximum value 65535 does not fit one byte"},
      {"P2\n2 2\n255\n0 0 0\n", "image data ends after 3 of 4 pixels"},
      {"P2\n1 1\n255\n0 0\n", "more data than the 1 pixels"},
      {"P2\n1 1\n20\n21\n", "x.pgm:4: pixel (0, 0) is above the maximum value"},
      {"P5\n2 2\n255\n\x01\x02", "binary data holds 2 bytes, the header promises 4"},
  };
  for (const Case& c : cases) {
    // A fresh object for each case keeps an earlier case's message from satisfying this one.
    embed::Diagnostics diag;
    embed::Image img;
    EXPECT_FALSE(embed::ParsePgm(c.bytes, "x.pgm", img, diag));
    ExpectMessage(diag.Text(), c.message);
  }
}

TEST(Logo, RefusesWrongSizeAndValues) {
  // The first and last pixels carry the two ends of the ink range, 11 and 35. The refused values
  // below, 10 and 36, lie just outside it.
  EXPECT_EQ(CheckLogo(Pgm(74, 34, 0, {{0, 0, 11}, {73, 33, 35}})), "");
  ExpectMessage(CheckLogo(Pgm(73, 34, 0)), "logo.pgm: the logo must be 74x34, not 73x34");
  ExpectMessage(CheckLogo(Pgm(74, 34, 0, {{5, 2, 10}})),
                "logo.pgm:7: pixel (5, 2) is 10; the logo uses only 0 (background) and 11..35");
  ExpectMessage(CheckLogo(Pgm(74, 34, 0, {{1, 0, 36}})), "pixel (1, 0) is 36");
  // All 74 * 34 = 2516 pixels are out of range. The summary counts 2508 of them, which leaves 8
  // outside that count.
  ExpectMessage(CheckLogo(Pgm(74, 34, 200)), "2508 more pixels out of range");
}

TEST(ClosingImage, KeepsItsBlankRowAndSides) {
  // Ink is placed on the limits of the allowed area: columns 5 and 246, and row 22, the last above
  // the blank one.
  EXPECT_EQ(CheckClosing(Pgm(255, 24, 0, {{5, 0, 35}, {246, 22, 11}})), "");
  ExpectMessage(CheckClosing(Pgm(255, 23, 0)), "must be 255x24, not 255x23");
  ExpectMessage(CheckClosing(Pgm(255, 24, 0, {{100, 23, 20}})),
                "c.pgm:28: pixel (100, 23) is not 0: row 23 must stay blank");
  ExpectMessage(CheckClosing(Pgm(255, 24, 0, {{4, 3, 20}})),
                "c.pgm:8: pixel (4, 3) is not 0: columns 0..4 and 247..254 must stay blank");
  ExpectMessage(CheckClosing(Pgm(255, 24, 0, {{247, 10, 20}})), "pixel (247, 10) is not 0");
  // This pixel is well inside the picture area, so only its value, between 0 and 11, can be
  // refused.
  ExpectMessage(CheckClosing(Pgm(255, 24, 0, {{50, 10, 5}})), "pixel (50, 10) is 5");
}

TEST(Font, RefusesBrokenGlyphSources) {
  std::string text;
  embed::Diagnostics read;
  // The cases below are edits of this text, so the test stops here if it can't be read.
  ASSERT_TRUE(
      embed::ReadTextFile(std::string(SNOWSTAR_SOURCE_DIR) + "/assets/font.txt", text, read));
  auto check = [](const std::string& t) {
    embed::Diagnostics diag;
    std::vector<uint8_t> bitmap;
    embed::ParseFont(t, "f.txt", bitmap, diag);
    return diag.Text();
  };
  EXPECT_EQ(check(text), "");
  // Only the first occurrence is changed. If `from` is absent, the expectation fails and replace()
  // then throws, so a case can't pass on unedited text.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  ExpectMessage(check(replaced("glyph b", "glyph c")), "glyph 'c' where 'b' is expected");
  ExpectMessage(check(replaced("colours 55", "colours 56")), "colour 56 is not a font colour");
  ExpectMessage(check(replaced("colours 55", "colours")), "colours needs 17 palette indices");
  // Two rows are matched together to pick out the right place. The new row is still 8 characters
  // long, so it is the 'x' that is refused and not the length.
  ExpectMessage(check(replaced("..###...\n.#####..", "..###...\n.##x##..")),
                "glyph 'a' row 5 must be 8 characters of '#' (ink) and '.'");
  ExpectMessage(check(text.substr(0, text.find("glyph z"))),
                "glyph 'z' and the ones after it are missing");
}

TEST(Font, BitmapKeepsItsBlankColumnsAndColours) {
  auto check = [](std::vector<uint8_t> bitmap) {
    embed::Diagnostics diag;
    embed::CheckFontBitmap(bitmap, "f", diag);
    return diag.Text();
  };
  // The bitmap is stored row by row, 319 bytes a row. Offsets 1 and 312 are the outermost columns
  // of row 0 that may hold ink: 39 glyphs of 8 columns fill 1..312.
  std::vector<uint8_t> good(319 * 17, 0);
  good[1] = 15;
  good[312] = 55;
  EXPECT_EQ(check(good), "");
  // Each case starts from a copy of `good`, so it differs from an accepted bitmap by one pixel at
  // most.
  auto with = [&](int x, int y, uint8_t v) {
    std::vector<uint8_t> b = good;
    b[static_cast<size_t>(y * 319 + x)] = v;
    return b;
  };
  ExpectMessage(check(with(0, 4, 15)),
                "pixel (0, 4) is not 0: columns 0 and 313..318 hold no glyph");
  ExpectMessage(check(with(313, 0, 15)), "pixel (313, 0) is not 0");
  ExpectMessage(check(with(318, 16, 32)), "pixel (318, 16) is not 0");
  ExpectMessage(check(with(20, 3, 40)), "pixel (20, 3) is 40, not a font colour");
}

TEST(Font, EmbeddedGlyphsAreInkOnBackground) {
  // Every glyph has ink, and every cell keeps its last column blank, so letters never touch.
  for (int g = 0; g < 39; ++g) {
    int ink = 0;
    for (int r = 0; r < 17; ++r) {
      // Glyph g starts at column 8 * g + 1, after the blank column 0. The last one, g = 38, covers
      // 305..312.
      for (int c = 0; c < 8; ++c) ink += FontBitmap[r * 319 + 8 * g + 1 + c] != 0;
      EXPECT_EQ(FontBitmap[r * 319 + 8 * g + 8], 0) << "glyph " << g;
    }
    EXPECT_GE(ink, 6) << "glyph " << g;
  }
}

TEST(ClosingImage, EmbeddedBlockStartsWithTheUnusedByte) {
  EXPECT_EQ(ClosingImage[0], 0);
  int ink = 0;
  // Pixel (x, y) is at 1 + 255 * y + x, so the picture runs from 1 to 6120 inclusive.
  for (int i = 1; i <= 255 * 24; ++i) ink += ClosingImage[i] != 0;
  EXPECT_GT(ink, 500);
  // These are offsets 5866 to 6120, the whole of row 23.
  for (int k = 1; k <= 255; ++k) EXPECT_EQ(ClosingImage[255 * 23 + k], 0);
}
