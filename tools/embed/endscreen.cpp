// The end screen source: code page 437 text written in UTF-8 with a parallel attribute map.
#include <cstdio>
#include <string>

#include "tools/embed/sources.h"

namespace embed {
namespace {

// Unicode of each code page 437 character (0 draws as a blank cell, shown here as space).
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0};

constexpr uint8_t kRule = 196;
constexpr uint8_t kBlankAttr = 7;

// Decodes UTF-8; false on a malformed sequence.
bool DecodeUtf8(const std::string& s, std::u32string& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) return false;
    char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

std::string Hex4(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c));
  return buf;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int UnicodeToCp437(char32_t c) {
  if (c == 0x20) return 0x20;
  for (int i = 1; i < 256; ++i) {
    if (kCp437[i] == c && i != 0x20) return i;
  }
  return -1;
}

bool ParseEndScreen(const std::string& text, const std::string& name,
                    std::array<uint8_t, 4000>& out, Diagnostics& diag) {
  const size_t errors_before = diag.messages.size();
  for (size_t i = 0; i < out.size(); i += 2) {
    out[i] = ' ';
    out[i + 1] = kBlankAttr;
  }
  std::vector<std::string> lines = SplitLines(text);
  int row = -1;            // screen row (0-based) of the last "t" line
  bool attr_given = true;  // the last "t" line has its "a" line
  int t_line = 0;
  std::vector<int> row_lines(kTextRows, 0);
  auto missing_attr = [&]() {
    if (!attr_given) diag.Error(name, t_line, "this text line has no attribute line (\"a ...\")");
  };
  for (size_t n = 0; n < lines.size(); ++n) {
    const int line_no = static_cast<int>(n + 1);
    const std::string& line = lines[n];
    if (line.empty() || line[0] == ';') continue;
    const std::string body = line.size() > 2 ? line.substr(2) : std::string();
    if ((line[0] == 't' || line[0] == 'a') && line.size() >= 2 && line[1] != ' ') {
      diag.Error(name, line_no, "expected \"t \" (text), \"a \" (attributes) or a ';' comment");
      continue;
    }
    if (line[0] == 't') {
      missing_attr();
      ++row;
      attr_given = false;
      t_line = line_no;
      if (row >= kTextRows) {
        diag.Error(name, line_no, "more than 25 screen lines");
        return false;
      }
      row_lines[static_cast<size_t>(row)] = line_no;
      std::u32string cps;
      if (!DecodeUtf8(body, cps)) {
        diag.Error(name, line_no, "not valid UTF-8");
        continue;
      }
      if (cps.size() > static_cast<size_t>(kTextColumns)) {
        diag.Error(name, line_no,
                   std::to_string(cps.size()) + " characters; a screen line holds 80");
        continue;
      }
      for (size_t k = 0; k < cps.size(); ++k) {
        int code = UnicodeToCp437(cps[k]);
        if (code < 0) {
          diag.Error(name, line_no,
                     "character " + std::to_string(k + 1) + " (U+" + Hex4(cps[k]) +
                         ") has no code page 437 form");
          break;
        }
        out[static_cast<size_t>((row * kTextColumns + static_cast<int>(k)) * 2)] =
            static_cast<uint8_t>(code);
      }
    } else if (line[0] == 'a') {
      if (row < 0 || attr_given) {
        diag.Error(name, line_no, "an attribute line must follow its text line (\"t ...\")");
        continue;
      }
      attr_given = true;
      if (body.size() > static_cast<size_t>(kTextColumns)) {
        diag.Error(name, line_no,
                   std::to_string(body.size()) + " attributes; a screen line holds 80");
        continue;
      }
      for (size_t k = 0; k < body.size(); ++k) {
        int v = HexDigit(body[k]);
        if (v < 0) {
          diag.Error(name, line_no,
                     "attribute " + std::to_string(k + 1) + " is not a hex digit 0..F");
          break;
        }
        out[static_cast<size_t>((row * kTextColumns + static_cast<int>(k)) * 2 + 1)] =
            static_cast<uint8_t>(v);
      }
    } else {
      diag.Error(name, line_no, "expected \"t \" (text), \"a \" (attributes) or a ';' comment");
    }
  }
  missing_attr();
  if (diag.messages.size() != errors_before) return false;

  auto cell = [&](int r, int c) { return out[static_cast<size_t>((r * kTextColumns + c) * 2)]; };
  auto attr = [&](int r, int c) {
    return out[static_cast<size_t>((r * kTextColumns + c) * 2 + 1)];
  };
  auto where = [&](int r) { return row_lines[static_cast<size_t>(r)]; };
  // Lines 1, 3 and 6: rules of character 196 in grey (8) with green ornaments (2 or 10).
  for (int r : {0, 2, 5}) {
    int rule_cells = 0;
    for (int c = 0; c < kTextColumns; ++c) {
      uint8_t ch = cell(r, c), a = attr(r, c);
      if (ch == ' ') continue;
      if (ch == kRule && a == 8) {
        ++rule_cells;
      } else if (ch == kRule || (a != 2 && a != 10)) {
        diag.Error(name, where(r),
                   "line " + std::to_string(r + 1) + " column " + std::to_string(c + 1) +
                       ": a rule line holds '─' in attribute 8 and ornaments in green (2 or A)");
        break;
      }
    }
    if (rule_cells == 0) {
      diag.Error(
          name, where(r),
          "line " + std::to_string(r + 1) + " must be a horizontal rule of '─' (attribute 8)");
    }
  }
  // Lines 2, 4, 5 and 7: text in bright cyan, cyan, green and white.
  for (int r : {1, 3, 4, 6}) {
    for (int c = 0; c < kTextColumns; ++c) {
      uint8_t a = attr(r, c);
      if (cell(r, c) != ' ' && a != 11 && a != 3 && a != 2 && a != 15) {
        diag.Error(name, where(r),
                   "line " + std::to_string(r + 1) + " column " + std::to_string(c + 1) +
                       ": text uses bright cyan (B), cyan (3), green (2) or white (F)");
        break;
      }
    }
  }
  // Lines 8..25 stay blank: the cursor is put on line 8 and later output goes there.
  for (int r = 7; r < kTextRows; ++r) {
    for (int c = 0; c < kTextColumns; ++c) {
      if (cell(r, c) != ' ' || attr(r, c) != kBlankAttr) {
        diag.Error(name, where(r),
                   "line " + std::to_string(r + 1) +
                       " must be blank (spaces in attribute 7): the cursor and later output "
                       "start on line 8");
        c = kTextColumns;
      }
    }
  }
  return diag.messages.size() == errors_before;
}

}  // namespace embed
