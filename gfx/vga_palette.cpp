// Vga: the DAC colour table: one entry, a whole palette, and the fade to black.
#include "gfx/vga.h"
#include "pc/bus.h"

void SetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  Out8(kDacWriteIndex, index);
  Out8(kDacData, red);
  Out8(kDacData, green);
  Out8(kDacData, blue);
}

void GetColor(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
  Out8(kDacReadIndex, index);
  red = In8(kDacData);
  green = In8(kDacData);
  blue = In8(kDacData);
}

void SetPalette(const uint8_t* palette) {
  for (int i = 0; i < 256; ++i) {
    SetColor(static_cast<uint8_t>(i), palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]);
  }
}

void FadeOut() {
  for (int step = 0; step < 64; ++step) {
    WaitRetrace();
    for (int i = 1; i <= 255; ++i) {
      uint8_t r, g, b;
      GetColor(static_cast<uint8_t>(i), r, g, b);
      if (r > 0) --r;
      if (g > 0) --g;
      if (b > 0) --b;
      SetColor(static_cast<uint8_t>(i), r, g, b);
    }
  }
}
