// The font source: row colours and one 8x17 cell per glyph, composed into the font bitmap.
#include <cstring>
#include <sstream>
#include <string>

#include "tools/embed/sources.h"

namespace embed {
namespace {

// Turns the text form of the font into a bitmap of one byte per pixel and validates it. ParseFont
// walks the lines with a single index, takes the row colours first, then copies each glyph cell
// into its own 8-column strip; a parse without errors ends in CheckFontBitmap, which applies the
// same colour test as the colours line. Messages collect in the caller's Diagnostics, so success
// is judged by whether their count grew during the call.
bool FontColour(int v) { return v == 15 || (v >= 32 && v <= 39) || (v >= 49 && v <= 55); }

bool IsCommentOrBlank(const std::string& line) {
  size_t p = line.find_first_not_of(" \t");
  return p == std::string::npos || line[p] == '#';
}

}  // namespace

bool ParseFont(const std::string& text, const std::string& name, std::vector<uint8_t>& bitmap,
               Diagnostics& diag) {
  const size_t errors_before = diag.messages.size();
  bitmap.assign(kFontWidth * kFontHeight, 0);
  std::vector<std::string> lines = SplitLines(text);
  std::vector<int> colours;
  int colours_line = 0;
  int next_glyph = 0;
  for (size_t n = 0; n < lines.size(); ++n) {
    const int line_no = static_cast<int>(n + 1);
    const std::string& line = lines[n];
    if (IsCommentOrBlank(line)) continue;
    if (line.rfind("colours", 0) == 0) {
      if (colours_line != 0) {
        diag.Error(name, line_no,
                   "colours given twice (first on line " + std::to_string(colours_line) + ")");
        continue;
      }
      colours_line = line_no;
      std::istringstream in(line.substr(7));
      int v;
      while (in >> v) colours.push_back(v);
      // The loop ends at the first token that is not an int; eof tells a list read to its end from
      // one stopped by a stray word.
      if (!in.eof() || colours.size() != kFontHeight) {
        diag.Error(name, line_no, "colours needs 17 palette indices, one for each row");
        // Seventeen whites stand in for the bad list, so the glyph rows below can still index
        // colours by row and their own errors get reported in the same run.
        colours.assign(kFontHeight, 15);
        continue;
      }
      for (int v2 : colours) {
        if (!FontColour(v2)) {
          diag.Error(
              name, line_no,
              "colour " + std::to_string(v2) + " is not a font colour (15, 32..39 or 49..55)");
        }
      }
      continue;
    }
    if (line.rfind("glyph ", 0) != 0 || line.size() != 7) {
      diag.Error(name, line_no, "expected \"glyph C\", \"colours ...\" or a '#' comment");
      continue;
    }
    const char ch = line[6];
    if (next_glyph >= kGlyphCount) {
      diag.Error(name, line_no,
                 std::string("glyph '") + ch + "' is one too many (the font has 39)");
      return false;
    }
    // The position in kFontOrder decides where a glyph lands in the bitmap, so a glyph out of
    // order ends the parse.
    if (ch != kFontOrder[next_glyph]) {
      diag.Error(name, line_no,
                 std::string("glyph '") + ch + "' where '" + kFontOrder[next_glyph] +
                     "' is expected: glyphs follow the order \"" + kFontOrder + "\"");
      return false;
    }
    if (colours_line == 0) {
      diag.Error(name, line_no, "the colours line must come before the first glyph");
      return false;
    }
    // Cell rows are read by index here, not by the outer loop, so a row starting with '#' is ink
    // and not a comment. Rows past the end of the file count as empty and fail the length test.
    for (int r = 0; r < kFontHeight; ++r) {
      const size_t row_index = n + 1 + static_cast<size_t>(r);
      const std::string row = row_index < lines.size() ? lines[row_index] : std::string();
      if (row.size() != 8 || row.find_first_not_of("#.") != std::string::npos) {
        diag.Error(name, static_cast<int>(row_index + 1),
                   std::string("glyph '") + ch + "' row " + std::to_string(r + 1) +
                       " must be 8 characters of '#' (ink) and '.' (background)");
        return false;
      }
      for (int c = 0; c < 8; ++c) {
        if (row[c] == '#') {
          // Column 0 stays blank, hence the + 1. For 'b' (glyph 1), row 2, column 3 this is 2 *
          // 319 + 8 + 1 + 3 = 650.
          bitmap[static_cast<size_t>(r * kFontWidth + 8 * next_glyph + 1 + c)] =
              static_cast<uint8_t>(colours[static_cast<size_t>(r)]);
        }
      }
    }
    // Skips the 17 rows just read; the loop's own ++n then moves past the last of them.
    n += kFontHeight;
    ++next_glyph;
  }
  if (colours_line == 0 && next_glyph == 0) {
    diag.Error(name, 0, "no colours line and no glyphs");
  } else if (next_glyph < kGlyphCount) {
    diag.Error(
        name, 0,
        std::string("glyph '") + kFontOrder[next_glyph] + "' and the ones after it are missing");
  }
  // An incomplete bitmap is not checked, since its source errors are already reported.
  if (diag.messages.size() != errors_before) return false;
  CheckFontBitmap(bitmap, name, diag);
  return diag.messages.size() == errors_before;
}

void CheckFontBitmap(const std::vector<uint8_t>& bitmap, const std::string& name,
                     Diagnostics& diag) {
  if (bitmap.size() != static_cast<size_t>(kFontWidth * kFontHeight)) {
    diag.Error(name, 0, "the font bitmap must be 319x17 bytes");
    return;
  }
  for (int y = 0; y < kFontHeight; ++y) {
    for (int x = 0; x < kFontWidth; ++x) {
      uint8_t v = bitmap[static_cast<size_t>(y * kFontWidth + x)];
      // With 39 glyphs the last strip ends at column 312, so the right margin starts at 8 * 39 + 1
      // = 313.
      bool blank_column = x == 0 || x >= 8 * kGlyphCount + 1;
      if (blank_column && v != 0) {
        diag.Error(name, 0,
                   "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") is not 0: columns 0 and 313..318 hold no glyph");
        return;
      }
      if (v != 0 && !FontColour(v)) {
        diag.Error(name, 0,
                   "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       std::to_string(v) + ", not a font colour (15, 32..39 or 49..55)");
        return;
      }
    }
  }
}

}  // namespace embed
