// TriFill: the Gouraud-shaded triangle filler over palette indices, in 16.16 fixed point.
#pragma once
#include <cstdint>

// Fills the triangle with colours interpolated between its corners into a 320x200 page,
// clipped to the page pixel by pixel. Corners in any order and winding.
void FillTriangle(int16_t x1, int16_t y1, int16_t c1, int16_t x2, int16_t y2, int16_t c2,
                  int16_t x3, int16_t y3, int16_t c3, uint8_t* page);
