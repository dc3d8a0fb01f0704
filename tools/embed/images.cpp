// PGM reading and the checks of the logo and the closing picture.
#include <cctype>
#include <set>
#include <string>

#include "tools/embed/sources.h"

namespace embed {
namespace {

// Reports at most this many bad pixels of one image, then a count of the rest.
constexpr int kMaxPixelReports = 8;

// A cursor over the file's bytes, used for the whole of a P2 file but only for the header of a P5
// one. It keeps a reference, so the string must outlive it. The line number follows the newlines
// passed, which lets messages point into the source.
struct PgmReader {
  const std::string& bytes;
  size_t pos = 0;
  int line = 1;

  void SkipSpaceAndComments() {
    while (pos < bytes.size()) {
      char c = bytes[pos];
      // Stops on the newline without consuming it; the next round takes it as white space and
      // counts the line.
      if (c == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        if (c == '\n') ++line;
        ++pos;
      } else {
        break;
      }
    }
  }

  // Reads one decimal number; false at the end or at a non-digit.
  bool Number(long& value) {
    SkipSpaceAndComments();
    if (pos >= bytes.size() || !std::isdigit(static_cast<unsigned char>(bytes[pos]))) return false;
    value = 0;
    while (pos < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[pos]))) {
      value = value * 10 + (bytes[pos] - '0');
      // Checked after every digit, so a long run of digits is refused before value can overflow.
      // The cursor then stays on the digit that went over.
      if (value > 1000000) return false;
      ++pos;
    }
    return true;
  }
};

// Pixels are stored row after row: in an image 74 wide, index 150 is pixel (2, 2), as 150 = 2 * 74
// + 2. The width must not be 0.
std::string PixelName(const Image& img, size_t i) {
  return "pixel (" + std::to_string(i % img.width) + ", " + std::to_string(i / img.width) + ")";
}

int PixelLine(const Image& img, size_t i) { return img.lines.empty() ? 0 : img.lines[i]; }

bool CheckSize(const Image& img, int w, int h, const std::string& name, const char* what,
               Diagnostics& diag) {
  // The callers go on only after true, because their loops index pixels by the fixed size.
  if (img.width == w && img.height == h) return true;
  diag.Error(name, 0,
             std::string(what) + " must be " + std::to_string(w) + "x" + std::to_string(h) +
                 ", not " + std::to_string(img.width) + "x" + std::to_string(img.height));
  return false;
}

// Every pixel must be 0 or a grey 11..35.
void CheckGreyValues(const Image& img, const std::string& name, const char* what,
                     Diagnostics& diag) {
  int bad = 0;
  for (size_t i = 0; i < img.pixels.size(); ++i) {
    uint8_t v = img.pixels[i];
    if (v == 0 || (v >= 11 && v <= 35)) continue;
    // Counting goes on past the limit, so 11 bad pixels give eight messages and then "3 more".
    if (++bad <= kMaxPixelReports) {
      diag.Error(name, PixelLine(img, i),
                 PixelName(img, i) + " is " + std::to_string(v) + "; " + what +
                     " uses only 0 (background) and 11..35 (greys)");
    }
  }
  if (bad > kMaxPixelReports) {
    diag.Error(name, 0, std::to_string(bad - kMaxPixelReports) + " more pixels out of range");
  }
}

}  // namespace

bool ParsePgm(const std::string& bytes, const std::string& name, Image& out, Diagnostics& diag) {
  // Clears whatever an earlier parse left. After a failure further down, out may hold the size and
  // part of the pixels.
  out = Image{};
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '2' && bytes[1] != '5')) {
    diag.Error(name, 1, "not a PGM image (expected \"P2\" or \"P5\" at the start)");
    return false;
  }
  const bool ascii = bytes[1] == '2';
  PgmReader r{bytes};
  // Skips the two-character format mark, so the first number read is the width.
  r.pos = 2;
  long w = 0, h = 0, maxval = 0;
  if (!r.Number(w) || !r.Number(h) || !r.Number(maxval)) {
    diag.Error(name, r.line, "bad PGM header (expected width, height and maximum value)");
    return false;
  }
  if (w < 1 || h < 1 || w * h > 1000000) {
    diag.Error(name, r.line, "bad PGM size " + std::to_string(w) + "x" + std::to_string(h));
    return false;
  }
  if (maxval < 1 || maxval > 255) {
    diag.Error(name, r.line,
               "maximum value " + std::to_string(maxval) + " does not fit one byte per pixel");
    return false;
  }
  // Set before the pixels are read, since PixelName needs the width for its message in the loop
  // below.
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  const size_t count = static_cast<size_t>(w * h);
  out.pixels.reserve(count);
  if (ascii) {
    out.lines.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      long v = 0;
      if (!r.Number(v)) {
        diag.Error(name, r.line,
                   "image data ends after " + std::to_string(i) + " of " + std::to_string(count) +
                       " pixels, or holds something that is not a number");
        return false;
      }
      if (v > maxval) {
        diag.Error(name, r.line, PixelName(out, i) + " is above the maximum value");
        return false;
      }
      out.pixels.push_back(static_cast<uint8_t>(v));
      // A number never spans a newline, so the reader is still on the line where this pixel
      // stands.
      out.lines.push_back(r.line);
    }
    // White space and comments may follow the last pixel; anything else is an error.
    r.SkipSpaceAndComments();
    if (r.pos != bytes.size()) {
      diag.Error(name, r.line, "more data than the " + std::to_string(count) + " pixels");
      return false;
    }
  } else {
    // One whitespace byte separates the header from the binary data.
    size_t start = r.pos + 1;
    if (bytes.size() != start + count) {
      diag.Error(name, 0,
                 "binary data holds " +
                     std::to_string(bytes.size() > start ? bytes.size() - start : 0) +
                     " bytes, the header promises " + std::to_string(count));
      return false;
    }
    for (size_t i = 0; i < count; ++i) out.pixels.push_back(static_cast<uint8_t>(bytes[start + i]));
  }
  return true;
}

void CheckLogo(const Image& img, const std::string& name, Diagnostics& diag) {
  if (!CheckSize(img, 74, 34, name, "the logo", diag)) return;
  CheckGreyValues(img, name, "the logo", diag);
}

void CheckClosingImage(const Image& img, const std::string& name, Diagnostics& diag) {
  if (!CheckSize(img, 255, 24, name, "the closing picture", diag)) return;
  CheckGreyValues(img, name, "the closing picture", diag);
  // The blank bottom row and side columns wipe what the previous, one line lower, step left.
  for (int x = 0; x < 255; ++x) {
    // Row 23 is the last of the 24, at indices 5865 to 6119.
    size_t i = static_cast<size_t>(23 * 255 + x);
    if (img.pixels[i] != 0) {
      diag.Error(name, PixelLine(img, i),
                 PixelName(img, i) + " is not 0: row 23 must stay blank to erase the row below it");
      // Only the first bad pixel of the row is reported, and the side columns are still checked.
      break;
    }
  }
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 255; ++x) {
      // Skips the 242 columns that may hold the picture, leaving 5 on the left and 8 on the right.
      if (x >= 5 && x < 247) continue;
      size_t i = static_cast<size_t>(y * 255 + x);
      if (img.pixels[i] != 0) {
        diag.Error(name, PixelLine(img, i),
                   PixelName(img, i) +
                       " is not 0: columns 0..4 and 247..254 must stay blank to erase the "
                       "sideways swing");
        return;
      }
    }
  }
}

}  // namespace embed
