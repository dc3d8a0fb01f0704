// CP437 text screen to terminal text.
#include "host/common/text_dump.h"

namespace host {
namespace {

const char* const kCp437[256] = {
    " ", "☺", "☻",  "♥",      "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼", "►",  "◄",
    "↕", "‼", "¶",  "§",      "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼", " ", "!", "\"", "#",
    "$", "%", "&",  "'",      "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3", "4",  "5",
    "6", "7", "8",  "9",      ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F",  "G",
    "H", "I", "J",  "K",      "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X",  "Y",
    "Z", "[", "\\", "]",      "^", "_", "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j",  "k",
    "l", "m", "n",  "o",      "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|",  "}",
    "~", "⌂", "Ç",  "ü",      "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä",  "Å",
    "É", "æ", "Æ",  "ô",      "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á",  "í",
    "ó", "ú", "ñ",  "Ñ",      "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓",  "│",
    "┤", "╡", "╢",  "╖",      "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─",  "┼",
    "╞", "╟", "╚",  "╔",      "╩", "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓",  "╫",
    "╪", "┘", "┌",  "█",      "▄", "▌", "▐", "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ",  "Θ",
    "Ω", "δ", "∞",  "φ",      "ε", "∩", "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·",  "√",
    "ⁿ", "²", "■",  "\u00a0",
};

// Text colour number (IRGB order of the adapter) to the ANSI colour number.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr uint32_t kTextCells = 16384;  // 32 KB of (character, attribute) pairs

std::string Sgr(uint8_t attr) {
  const int fg = attr & 15;
  const int bg = (attr >> 4) & 7;
  std::string s = "\x1b[0;";
  s += std::to_string(fg >= 8 ? 90 + kAnsiColour[fg - 8] : 30 + kAnsiColour[fg]);
  s += ';';
  s += std::to_string(40 + kAnsiColour[bg]);
  s += 'm';
  return s;
}

}  // namespace

const char* Cp437ToUtf8(uint8_t code) { return kCp437[code]; }

std::string TextScreenToTerminal(const pc::Frame& frame, bool ansi) {
  std::string out;
  if (frame.graphics || frame.text == nullptr) return out;
  const int last_row = frame.cursor_row < kRows ? frame.cursor_row : kRows - 1;
  for (int row = 0; row <= last_row; ++row) {
    // Cells of this row and how far they show: a blank on black shows as nothing.
    uint8_t ch[kColumns], at[kColumns];
    int end = 0;
    for (int col = 0; col < kColumns; ++col) {
      const uint32_t cell = (frame.start_address + uint32_t(row) * kColumns + col) % kTextCells;
      ch[col] = frame.text[cell * 2];
      at[col] = frame.text[cell * 2 + 1];
      const bool blank = ch[col] == ' ' || ch[col] == 0 || ch[col] == 0xFF;
      if (!blank || (ansi && (at[col] & 0x70) != 0)) end = col + 1;
    }
    int current = -1;
    for (int col = 0; col < end; ++col) {
      if (ansi && at[col] != current) {
        out += Sgr(at[col]);
        current = at[col];
      }
      out += ch[col] == 0 ? " " : kCp437[ch[col]];
    }
    if (ansi && current != -1) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

}  // namespace host
