// Intro: the closing picture rising through the screen on a sine wave.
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
    for (int16_t k = 1; k <= 255; ++k) {
      const int16_t x = static_cast<int16_t>(k + Sine(static_cast<uint8_t>(wave + row)) / 3 + 23);
      const int16_t y = static_cast<int16_t>(row + 199 - step);
      if (x > 0 && x < 319 && y > 0 && y < 199) PutPixel(x, y, ClosingImage[255 * row + k]);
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
