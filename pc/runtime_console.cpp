// The run-time library's console: text at the cursor into text memory, the text mode.
#include "pc/bios.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "pc/runtime_control.h"

uint8_t TextAttr = 7;

namespace pc {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
uint16_t g_last_mode = 3;

void ReadCursor(int& row, int& column) {
  Registers r;
  r.ax = 0x0300;  // read cursor position, page 0
  Int10(r);
  row = r.DH();
  column = r.DL();
  if (row >= kRows) row = kRows - 1;
  if (column >= kColumns) column = kColumns - 1;
}

void SetCursor(int row, int column) {
  Registers r;
  r.ax = 0x0200;  // set cursor position, page 0
  r.dx = static_cast<uint16_t>((row << 8) | column);
  Int10(r);
}

// Moves rows 1..24 up by one and blanks the last row in the current attribute.
void ScrollUp(uint8_t* text) {
  for (int i = 0; i < (kRows - 1) * kColumns * 2; ++i) text[i] = text[i + kColumns * 2];
  for (int c = 0; c < kColumns; ++c) {
    text[((kRows - 1) * kColumns + c) * 2] = ' ';
    text[((kRows - 1) * kColumns + c) * 2 + 1] = TextAttr;
  }
}

}  // namespace

void ConsoleReset() {
  TextAttr = 7;
  g_last_mode = 3;
}

void RuntimeProgramStart() {
  Registers r;
  r.ax = 0x0F00;  // current video mode in AL
  Int10(r);
  g_last_mode = r.AL();
}

}  // namespace pc

void ConsoleWrite(const std::string& s) {
  using namespace pc;
  uint8_t* text = TextMemory();
  int row, column;
  ReadCursor(row, column);
  for (char ch : s) {
    const uint8_t c = static_cast<uint8_t>(ch);
    switch (c) {
      case '\r': column = 0; break;
      case '\n': ++row; break;
      case '\b':
        if (column > 0) --column;
        break;
      case '\a': break;
      default:
        text[(row * kColumns + column) * 2] = c;
        text[(row * kColumns + column) * 2 + 1] = TextAttr;
        if (++column == kColumns) {
          column = 0;
          ++row;
        }
        break;
    }
    if (row == kRows) {
      ScrollUp(text);
      row = kRows - 1;
    }
  }
  SetCursor(row, column);
}

void ConsoleWriteLn(const std::string& s) { ConsoleWrite(s + "\r\n"); }

void GotoXY(uint8_t column, uint8_t line) {
  // Outside the 80x25 window the call is ignored, as the console library does.
  if (column < 1 || column > pc::kColumns || line < 1 || line > pc::kRows) return;
  pc::SetCursor(line - 1, column - 1);
}

uint8_t WhereX() {
  int row, column;
  pc::ReadCursor(row, column);
  return static_cast<uint8_t>(column + 1);
}

uint8_t WhereY() {
  int row, column;
  pc::ReadCursor(row, column);
  return static_cast<uint8_t>(row + 1);
}

uint16_t LastMode() { return pc::g_last_mode; }

void TextMode(uint16_t mode) {
  Registers r;
  r.ax = static_cast<uint16_t>(mode & 0xFF);  // set video mode; clears the screen
  Int10(r);
  pc::SetCursor(0, 0);
}
