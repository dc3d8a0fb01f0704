// Vga: horizontal, vertical and general lines, and the opaque image blit.
#include <algorithm>

#include "gfx/vga.h"

namespace {

// One 16-bit store of the colour in both bytes at an even offset.
void StoreWord(uint8_t* target, uint16_t offset, uint8_t colour) {
  TargetWrite(target, offset, colour);
  TargetWrite(target, static_cast<uint16_t>(offset + 1), colour);
}

}  // namespace

void HLine(int16_t x1, int16_t x2, int16_t y, uint8_t colour) {
  uint8_t* target = PageSeg();
  const int16_t a = std::min(x1, x2);
  const int16_t b = std::max(x1, x2);
  const uint16_t row = PixelOffset(0, y);
  uint16_t pos = static_cast<uint16_t>(row + static_cast<uint16_t>(a));
  int32_t words = (int32_t{b} - a + 1) / 2;
  if ((a & 1) != 0) {
    TargetWrite(target, pos, colour);
    pos = static_cast<uint16_t>(pos + 1);
    if ((b & 1) == 0) words -= 1;
  }
  for (int32_t i = 0; i < words; ++i) {
    StoreWord(target, pos, colour);
    pos = static_cast<uint16_t>(pos + 2);
  }
  if ((b & 1) == 0)
    TargetWrite(target, static_cast<uint16_t>(row + static_cast<uint16_t>(b)), colour);
}

void VLine(int16_t x, int16_t y1, int16_t y2, uint8_t colour) {
  uint8_t* target = PageSeg();
  const int16_t a = std::min(y1, y2);
  const int16_t b = std::max(y1, y2);
  uint16_t pos = PixelOffset(x, a);
  for (int32_t y = a; y <= b; ++y) {
    TargetWrite(target, pos, colour);
    pos = static_cast<uint16_t>(pos + 320);
  }
}

void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  if (static_cast<uint16_t>(x1) > 319 || static_cast<uint16_t>(x2) > 319 ||
      static_cast<uint16_t>(y1) > 199 || static_cast<uint16_t>(y2) > 199) {
    return;
  }
  if (x1 == x2) {
    if (y1 == y2) {
      PutPixel(x1, y1, colour);
    } else {
      VLine(x1, y1, y2, colour);
    }
    return;
  }
  if (y1 == y2) {
    HLine(x1, x2, y1, colour);
    return;
  }
  if (y1 > y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int16_t dx = static_cast<int16_t>(x2 - x1);
  const int16_t dy = static_cast<int16_t>(y2 - y1);
  const int16_t s = dx > 0 ? 1 : -1;
  const int16_t adx = static_cast<int16_t>(dx > 0 ? dx : -dx);
  int16_t x = x1;
  int16_t y = y1;
  if (adx > dy) {
    int16_t e = static_cast<int16_t>(adx / 2);
    for (int32_t n = 0; n <= adx; ++n) {
      PutPixel(x, y, colour);
      x = static_cast<int16_t>(x + s);
      while (e < 0) {
        y = static_cast<int16_t>(y + 1);
        e = static_cast<int16_t>(e + adx);
      }
      e = static_cast<int16_t>(e - dy);
    }
  } else {
    int16_t e = static_cast<int16_t>(-((dy + 1) / 2));
    for (int32_t n = 0; n <= dy; ++n) {
      PutPixel(x, y, colour);
      while (e >= 0) {
        e = static_cast<int16_t>(e - dy);
        x = static_cast<int16_t>(x + s);
      }
      y = static_cast<int16_t>(y + 1);
      e = static_cast<int16_t>(e + adx);
    }
  }
}

void PutImage(const uint8_t* image, int16_t x, int16_t y, int16_t w, int16_t h) {
  for (int16_t r = 0; r < h; ++r) {
    for (int16_t c = 0; c < w; ++c) {
      PutPixel(static_cast<int16_t>(x + c), static_cast<int16_t>(y + r), image[int32_t{r} * w + c]);
    }
  }
}
