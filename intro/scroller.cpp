// Intro: the greeting text, typed a character a frame, paused, wiped and paged.
#include <cstring>

#include "gfx/vga.h"
#include "intro/intro.h"
#include "intro/show_data.h"

const char FontOrder[40] = "abcdefghijklmnopqrstuvwxyz1234567890!,.";
uint8_t GlyphCell[8 * 17];

uint8_t ScrollLine = 1;
uint8_t ScrollChar = 1;
int16_t PenAdvance = 0;
int16_t LineOffset = 0;
int16_t LineStartX = 160;
uint8_t Pausing = 0;
int16_t PauseCount = 0;
uint8_t Wiping = 0;
int16_t WipeRow = 0;

namespace {

constexpr uint32_t kTextBytes = kTextLines * 42;
constexpr int16_t kTextTop = 104;
constexpr int16_t kPauseFrames = 300;
constexpr int16_t kWipeRows = 93;

// Character k of a line. A line runs on into the following records, as the text's
// layout allows; past the last record the text reads as ended ("$"), never beyond it.
uint8_t TextChar(const uint8_t (*text)[42], uint8_t line, uint32_t k) {
  const uint32_t at = (uint32_t{line} - 1) * 42 + k;
  if (line < 1 || at >= kTextBytes) return '$';
  return text[at / 42][at % 42];
}

void NextLine(const uint8_t (*text)[42]) {
  ++ScrollLine;
  ScrollChar = 1;
  LineStartX = LineStart(text, ScrollLine);
}

int16_t GlyphOf(uint8_t ch) {
  for (int16_t g = 0; g < 39; ++g) {
    if (static_cast<uint8_t>(FontOrder[g]) == ch) return g;
  }
  return -1;  // blank cell
}

}  // namespace

// 160 - 4p for the first "&" at character p, searched from the line's first character
// on and on through the following records, as designed. A record without its own "&"
// (the "%#" and "$" records) therefore gets a start from the next record's "&", counted
// from its own first character; such a line is never typed, so the value is never used.
// Only when no "&" follows anywhere in the text is the start 156.
int16_t LineStart(const uint8_t (*text)[42], uint8_t line) {
  for (uint32_t k = 1; (uint32_t{line} - 1) * 42 + k < kTextBytes && line >= 1; ++k) {
    if (TextChar(text, line, k) == '&')
      return static_cast<int16_t>(160 - 4 * static_cast<int32_t>(k));
  }
  return 156;
}

void InitScroller(const uint8_t (*text)[42]) {
  ScrollLine = 1;
  ScrollChar = 1;
  PenAdvance = 0;
  LineOffset = 0;
  WipeRow = 0;
  PauseCount = 0;
  Pausing = 0;
  Wiping = 0;
  TextDone = 0;
  LineStartX = LineStart(text, 1);
}

void GetGlyph(int16_t g) {
  for (int r = 0; r < 17; ++r) {
    for (int c = 0; c < 8; ++c) GlyphCell[r * 8 + c] = FontBitmap[r * 319 + 8 * g + 1 + c];
  }
}

void DrawScroller(const uint8_t (*text)[42]) {
  if (TextDone != 0) return;
  if (Pausing != 0) {
    ++PauseCount;
    if (PauseCount != kPauseFrames) return;
    Pausing = 0;
    PauseCount = 0;
  }
  const uint8_t ch = TextChar(text, ScrollLine, ScrollChar);
  if (ch == '$') {
    TextDone = 1;
    return;
  }
  if (ch == '&') {
    PenAdvance = 0;
    LineOffset = static_cast<int16_t>(LineOffset + 18);
    NextLine(text);
  }
  if (ch == '#') Wiping = 1;
  if (ch == '%') {
    Pausing = 1;
    ++ScrollChar;
    PenAdvance = static_cast<int16_t>(PenAdvance + 8);
  }
  if (Wiping != 0) {
    const int16_t y = static_cast<int16_t>(kTextTop + WipeRow);
    Line(0, y, 319, y, 0);
    ++WipeRow;
    if (WipeRow == kWipeRows) {
      Wiping = 0;
      WipeRow = 0;
      PenAdvance = 0;
      LineOffset = 0;
      NextLine(text);
    }
    return;
  }
  if (ch != '&' && ch != '%' && ch != '#') {
    const int16_t g = GlyphOf(ch);
    if (g >= 0) {
      GetGlyph(g);
    } else {
      std::memset(GlyphCell, 0, sizeof GlyphCell);
    }
    PutImage(GlyphCell, static_cast<int16_t>(LineStartX + 1 + PenAdvance),
             static_cast<int16_t>(kTextTop + LineOffset), 8, 17);
    PenAdvance = static_cast<int16_t>(PenAdvance + 8);
    ++ScrollChar;
  }
}
