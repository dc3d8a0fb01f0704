// Readers and checkers for the show's data sources, and the data they produce.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/embed/diagnostics.h"

namespace embed {

// ---- images (PGM, ASCII P2 or binary P5, one byte value per pixel)

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // row after row
  std::vector<int> lines;       // source line of each pixel (P2), or 0 (P5)
};

// Parses a PGM file's bytes; name is used in messages. Returns false (with errors) on a bad file.
bool ParsePgm(const std::string& bytes, const std::string& name, Image& out, Diagnostics& diag);

// The logo: 74x34, bytes 0 (background) and 11..35 (greys).
void CheckLogo(const Image& img, const std::string& name, Diagnostics& diag);
// The closing picture: 255x24, bytes 0 and 11..35, row 23 blank, 5 blank columns left, 8 right.
void CheckClosingImage(const Image& img, const std::string& name, Diagnostics& diag);

// ---- palettes (text: one "index red green blue" a line)

struct Palette {
  std::array<std::array<uint8_t, 3>, 256> rgb{};
  std::array<int, 256> lines{};  // source line of each entry
};

bool ParsePalette(const std::string& text, const std::string& name, Palette& out,
                  Diagnostics& diag);
// The entries the show draws with (background, font, star shades, logo greys, snow).
void CheckShowPalette(const Palette& pal, const std::string& name, Diagnostics& diag);
// 0..10 black, 11..35 greys, 255 white, everything else black.
void CheckClosingPalette(const Palette& pal, const std::string& name, Diagnostics& diag);

// ---- the font (text: row colours and one 8x17 '#'/'.' cell per glyph)

constexpr int kFontWidth = 319;
constexpr int kFontHeight = 17;
constexpr int kGlyphCount = 39;
inline constexpr char kFontOrder[] = "abcdefghijklmnopqrstuvwxyz1234567890!,.";

// Builds the 319x17 font bitmap from the glyph source.
bool ParseFont(const std::string& text, const std::string& name, std::vector<uint8_t>& bitmap,
               Diagnostics& diag);
// Size, colours (0, 15, 32..39, 49..55) and the blank columns 0 and 313..318.
void CheckFontBitmap(const std::vector<uint8_t>& bitmap, const std::string& name,
                     Diagnostics& diag);

// ---- the greeting text (text: one record a line)

constexpr int kGreetingRecords = 62;
constexpr int kGreetingRecordSize = 42;
constexpr int kGreetingLineChars = 40;  // characters before the "&"
constexpr int kPageLines = 5;
using GreetingRecords = std::array<std::array<uint8_t, kGreetingRecordSize>, kGreetingRecords>;

bool ParseGreeting(const std::string& text, const std::string& name, GreetingRecords& out,
                   Diagnostics& diag);

// ---- the end screen (text: "t " character lines and "a " attribute lines)

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;

bool ParseEndScreen(const std::string& text, const std::string& name,
                    std::array<uint8_t, 4000>& out, Diagnostics& diag);
// Code page 437 code of a Unicode character, or -1 when it has none.
int UnicodeToCp437(char32_t c);

// ---- everything together

struct ShowData {
  Palette show_palette;
  Palette closing_palette;
  Image logo;
  Image closing;
  std::vector<uint8_t> font;
  GreetingRecords greeting{};
  std::array<uint8_t, 4000> end_screen{};
};

// Reads and checks every source of assets_dir; false when any source breaks a rule.
bool LoadShowData(const std::string& assets_dir, ShowData& out, Diagnostics& diag);
// The C++ source that defines the symbols of intro/show_data.h.
std::string GenerateSource(const ShowData& data);

}  // namespace embed
