// The show's own data, embedded at build time from the sources in assets/.
#pragma once
#include <cstdint>

extern const uint8_t ShowPalette[768];
extern const uint8_t ClosingPalette[768];
extern const uint8_t LogoImage[74 * 34];
extern const uint8_t FontBitmap[319 * 17];
// Byte 0 is not a pixel: pixel (row r, column k), k = 1..255, is byte 255 * r + k.
extern const uint8_t ClosingImage[1 + 255 * 24];
extern const uint8_t GreetingText[62][42];
extern const uint8_t EndScreenImage[4000];
