// Palette sources: parsing and the entries the show and the closing picture rely on.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tools/embed/sources.h"

namespace embed {
namespace {

using Rgb = std::array<uint8_t, 3>;

std::string RgbText(const Rgb& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) +
         ")";
}

// Bundles a parsed palette with its name and message sink, so that each rule below is one short
// call. Rules only add messages and do not stop one another; each method reports at most one entry
// per call, at the source line that gave it.
struct Checker {
  const Palette& pal;
  const std::string& name;
  Diagnostics& diag;

  // Compares all three components with no tolerance. The ends of a ramp are pinned this way,
  // because Ramp takes them as given.
  void Exact(int i, Rgb want, const char* why) {
    if (pal.rgb[i] != want) {
      diag.Error(name, pal.lines[i],
                 "entry " + std::to_string(i) + " is " + RgbText(pal.rgb[i]) + ", must be " +
                     RgbText(want) + " (" + why + ")");
    }
  }

  // Entries from..to must follow the straight line between the two end colours (each
  // component within 1 of it, never turning back): an even ramp.
  void Ramp(int from, int to, const char* why) {
    const Rgb a = pal.rgb[from], b = pal.rgb[to];
    // Only the entries between the ends are tested.
    for (int i = from + 1; i < to; ++i) {
      for (int k = 0; k < 3; ++k) {
        // The cast keeps the fraction. From 61 at entry 32 down to 0 at entry 39, entry 33 has the
        // ideal 61 - 61 / 7, about 52.3, so 52 and 53 pass.
        double ideal = a[k] + double(b[k] - a[k]) * (i - from) / (to - from);
        int step = pal.rgb[i][k] - pal.rgb[i - 1][k];
        // The direction comes from the two ends. Where they are equal, the component counts as
        // rising and may not drop.
        bool turns = (b[k] >= a[k]) ? step < 0 : step > 0;
        if (std::abs(pal.rgb[i][k] - ideal) > 1.0 || turns) {
          diag.Error(name, pal.lines[i],
                     "entry " + std::to_string(i) + " is " + RgbText(pal.rgb[i]) +
                         ", off the even ramp from entry " + std::to_string(from) + " to " +
                         std::to_string(to) + " (" + why + ")");
          return;
        }
      }
    }
  }

  // Both ends are included. An entry absent from the source is black by default and passes here,
  // so ParsePalette has to be the one that catches it.
  void Black(int from, int to, const char* why) {
    for (int i = from; i <= to; ++i) {
      if (pal.rgb[i] != Rgb{0, 0, 0}) {
        diag.Error(name, pal.lines[i],
                   "entry " + std::to_string(i) + " is " + RgbText(pal.rgb[i]) +
                       ", must be black (" + why + ")");
        return;
      }
    }
  }

  // Greys (red = green = blue) that grow brighter from entry to entry.
  void Greys(int from, int to, const char* why) {
    for (int i = from; i <= to; ++i) {
      const Rgb c = pal.rgb[i];
      bool grey = c[0] == c[1] && c[1] == c[2];
      // The first entry has no predecessor within the run. For the others red can stand for the
      // whole colour, since the entry before has already passed as grey; an equal brightness
      // fails.
      bool rising = i == from || c[0] > pal.rgb[i - 1][0];
      if (!grey || !rising) {
        diag.Error(name, pal.lines[i],
                   "entry " + std::to_string(i) + " is " + RgbText(c) + ", must be a grey " +
                       (grey ? "brighter than the entry before it" : "(equal components)") + " (" +
                       why + ")");
        return;
      }
    }
  }
};

}  // namespace

bool ParsePalette(const std::string& text, const std::string& name, Palette& out,
                  Diagnostics& diag) {
  out = Palette{};
  const size_t errors_before = diag.messages.size();
  std::vector<std::string> lines = SplitLines(text);
  for (size_t n = 0; n < lines.size(); ++n) {
    const int line_no = static_cast<int>(n + 1);
    // Without a '#', find gives npos and substr keeps the whole line.
    std::string body = lines[n].substr(0, lines[n].find('#'));
    std::istringstream in(body);
    std::vector<long> nums;
    std::string tok;
    bool bad = false;
    while (in >> tok) {
      char* end = nullptr;
      long v = std::strtol(tok.c_str(), &end, 10);
      // strtol stops at the first character it can't use, so "12x" and "abc" both leave end before
      // the terminator. A number too large for long comes back as the nearest limit and fails the
      // range tests below.
      if (*end != '\0' || tok.empty()) bad = true;
      nums.push_back(v);
    }
    // Nothing was left after removing the comment, so the line is skipped.
    if (nums.empty() && !bad) continue;
    if (bad || nums.size() != 4) {
      diag.Error(name, line_no, "expected four numbers: index red green blue");
      continue;
    }
    // Must come before the index is used on the arrays.
    if (nums[0] < 0 || nums[0] > 255) {
      diag.Error(name, line_no, "index " + std::to_string(nums[0]) + " is outside 0..255");
      continue;
    }
    const int i = static_cast<int>(nums[0]);
    // Line numbers start at 1, so 0 marks an entry not given yet. On a duplicate the first values
    // stay.
    if (out.lines[i] != 0) {
      diag.Error(name, line_no,
                 "entry " + std::to_string(i) + " is already given on line " +
                     std::to_string(out.lines[i]));
      continue;
    }
    bool range_ok = true;
    for (int k = 0; k < 3; ++k) {
      if (nums[k + 1] < 0 || nums[k + 1] > 63) {
        diag.Error(
            name, line_no,
            "component " + std::to_string(nums[k + 1]) + " is outside 0..63 (6-bit DAC values)");
        range_ok = false;
        break;
      }
      out.rgb[i][k] = static_cast<uint8_t>(nums[k + 1]);
    }
    // An entry with a bad component stays unmarked, even if some of its components were stored. It
    // therefore counts as missing too, unless a later line gives it properly.
    if (range_ok) out.lines[i] = line_no;
  }
  int missing = 0;
  for (int i = 0; i < 256; ++i) {
    // Only the lowest missing index is reported, so an empty source gives one message and not 256.
    if (out.lines[i] == 0 && ++missing == 1) {
      diag.Error(name, 0, "entry " + std::to_string(i) + " is missing (all 256 are needed)");
    }
  }
  return diag.messages.size() == errors_before;
}

// Expects a palette that ParsePalette accepted. Entries not named here, such as 1..14 and 40..48,
// may hold any colour.
void CheckShowPalette(const Palette& pal, const std::string& name, Diagnostics& diag) {
  Checker c{pal, name, diag};
  c.Exact(0, {0, 0, 0}, "the background");
  c.Exact(15, {61, 61, 61}, "font white");
  c.Exact(32, {61, 61, 61}, "font ramp, white end");
  c.Exact(39, {61, 0, 0}, "font ramp, red end");
  c.Ramp(32, 39, "font colours, white to red");
  c.Exact(49, {51, 51, 61}, "font ramp, light blue end");
  c.Exact(55, {0, 0, 61}, "font ramp, blue end");
  c.Ramp(49, 55, "font colours, light blue to blue");
  c.Exact(60, {61, 31, 53}, "brightest star shade");
  c.Exact(75, {42, 21, 37}, "star shade");
  c.Exact(96, {18, 9, 16}, "star shade");
  c.Exact(111, {0, 0, 0}, "darkest star shade");
  // The three star ramps share entries 75 and 96, so they join without a gap while each keeps its
  // own slope: red falls 19 over 15 steps, then 24 over 21, then 18 over 15.
  c.Ramp(60, 75, "star shades");
  c.Ramp(75, 96, "star shades");
  c.Ramp(96, 111, "star shades");
  c.Black(112, 222, "112..222 are black; 212 is the logo's background");
  c.Exact(223, {11, 11, 11}, "darkest logo grey");
  c.Exact(247, {56, 56, 56}, "brightest logo grey");
  // These 25 entries lie 212 above the grey values 11..35 allowed in the logo image: 11 + 212 =
  // 223 and 35 + 212 = 247.
  c.Greys(223, 247, "logo greys");
  c.Exact(250, {62, 62, 62}, "the snow");
}

// The four ranges meet without gaps and cover all 256 entries. The greys may have any brightness
// as long as it rises, while the rest is fixed exactly.
void CheckClosingPalette(const Palette& pal, const std::string& name, Diagnostics& diag) {
  Checker c{pal, name, diag};
  c.Black(0, 10, "0..10 are black");
  c.Greys(11, 35, "greys of the closing lettering");
  c.Black(36, 254, "36..254 are black");
  c.Exact(255, {63, 63, 63}, "white");
}

}  // namespace embed
