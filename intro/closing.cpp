// Intro: the closing picture rising through the screen on a sine wave.
#include <algorithm>
#include <cstring>

#include "gfx/sintab.h"
#include "gfx/vga.h"
#include "intro/intro.h"
#include "intro/show_data.h"

void ClosingPicture() {
  DrawToPage = 1;
  SetPalette(ClosingPalette);
  ClearPage();
  uint8_t wave = 0;
  int16_t row = 0;
  int16_t step = 0;
  while (step != 220) {
    // Pixels k = 1..255 of the row go to x = k + shift on line y, those with 0 < x < 319
    // and 0 < y < 199: a run of whole bytes inside the page, copied as one (the same
    // pixels as a PutPixel each, at a fraction of the cost).
    const int16_t shift = static_cast<int16_t>(Sine(static_cast<uint8_t>(wave + row)) / 3 + 23);
    const int16_t y = static_cast<int16_t>(row + 199 - step);
    if (y > 0 && y < 199) {
      const int16_t k_first = std::max<int16_t>(1, static_cast<int16_t>(1 - shift));
      const int16_t k_last = std::min<int16_t>(255, static_cast<int16_t>(318 - shift));
      if (k_first <= k_last) {
        std::memcpy(PageSeg() + PixelOffset(static_cast<int16_t>(k_first + shift), y),
                    ClosingImage + 255 * row + k_first, static_cast<size_t>(k_last - k_first + 1));
      }
    }
    ++row;
    if (row == 24) {
      WaitRetrace();
      ShowPage();
      ++step;
      row = 0;
      wave = static_cast<uint8_t>(wave + 2);
    }
  }
}
