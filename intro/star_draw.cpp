// Intro: the star stage: rotation, projection, culling, depth sort and shaded drawing.
#include "gfx/trifill.h"
#include "gfx/vga.h"
#include "intro/intro.h"

namespace {

constexpr int16_t kEyeDistance = 468;

int16_t Low16(int32_t v) { return static_cast<int16_t>(static_cast<uint32_t>(v)); }

}  // namespace

void RotatePoint(int16_t& x, int16_t& y, int16_t& z, uint8_t a, uint8_t b, uint8_t c) {
  const int16_t y1 = Low16((StarCos[a] * y - StarSin[a] * z) / 128);
  const int16_t z1 = Low16((StarSin[a] * y + StarCos[a] * z) / 128);
  const int16_t x2 = Low16((StarCos[b] * x + StarSin[b] * z1) / 128);
  z = Low16((StarCos[b] * z1 - StarSin[b] * x) / 128);
  x = Low16((StarCos[c] * x2 - StarSin[c] * y1) / 128);
  y = Low16((StarSin[c] * x2 + StarCos[c] * y1) / 128);
}

int16_t FaceShade(int16_t v) {
  // The nearest integer to z / 5.5, plus 5; 2z/11 is never halfway between integers.
  const int32_t z = ScreenZ[v - 1];
  const int32_t q = z >= 0 ? (4 * z + 11) / 22 : -((4 * -z + 11) / 22);
  return Low16(q + 5);
}

void SortRange(int16_t l, int16_t r) {
  int16_t i = l;
  int16_t j = r;
  const int16_t p = DepthKeys[(l + r) / 2 - 1];
  do {
    while (DepthKeys[i - 1] > p) ++i;
    while (DepthKeys[j - 1] < p) --j;
    if (i <= j) {
      const int16_t key = DepthKeys[i - 1];
      DepthKeys[i - 1] = DepthKeys[j - 1];
      DepthKeys[j - 1] = key;
      const int16_t face = VisibleFaces[i - 1];
      VisibleFaces[i - 1] = VisibleFaces[j - 1];
      VisibleFaces[j - 1] = face;
      ++i;
      --j;
    }
  } while (i <= j);
  if (l < j) SortRange(l, j);
  if (i < r) SortRange(i, r);
}

void SortFaces(int16_t n) {
  if (n >= 1) SortRange(1, n);
}

void DrawStar() {
  for (int16_t i = 1; i <= VertexCount; ++i) {
    int16_t x = VertexX[i - 1];
    int16_t y = VertexY[i - 1];
    int16_t z = VertexZ[i - 1];
    RotatePoint(x, y, z, AngleX, AngleY, AngleZ);
    z = Low16(int32_t{z} + kEyeDistance);
    ScreenZ[i - 1] = z;
    if (z < 1) {
      // At or behind the eye there is no projection; faces touching it are not drawn.
      ScreenX[i - 1] = 0;
      ScreenY[i - 1] = 0;
      continue;
    }
    ScreenX[i - 1] = Low16((int32_t{x} * StarScale) / z + StarSin[AngleZ] + 160);
    const int32_t scaled_y = static_cast<int32_t>(static_cast<uint32_t>(int32_t{y}) *
                                                  static_cast<uint32_t>(int32_t{StarScale}) * 83u);
    ScreenY[i - 1] = Low16((scaled_y / 100) / z + StarCos[AngleX] / 7 + StarY);
  }

  VisibleCount = 0;
  for (int16_t f = 1; f <= FaceCount; ++f) {
    const int16_t va = Faces[f - 1][0], vb = Faces[f - 1][1], vc = Faces[f - 1][2];
    if (ScreenZ[va - 1] < 1 || ScreenZ[vb - 1] < 1 || ScreenZ[vc - 1] < 1) continue;
    const int16_t ax = Low16(ScreenX[vc - 1] - ScreenX[va - 1]);
    const int16_t by = Low16(ScreenY[vb - 1] - ScreenY[va - 1]);
    const int16_t bx = Low16(ScreenX[vb - 1] - ScreenX[va - 1]);
    const int16_t ay = Low16(ScreenY[vc - 1] - ScreenY[va - 1]);
    // The orientation test in 16 bits, products and difference wrapping as designed.
    const int16_t d = static_cast<int16_t>(static_cast<uint16_t>(
        static_cast<uint32_t>(int32_t{ax} * by) - static_cast<uint32_t>(int32_t{bx} * ay)));
    if (d > 0) {
      ++VisibleCount;
      VisibleFaces[VisibleCount - 1] = f;
      DepthKeys[VisibleCount - 1] =
          Low16(int32_t{ScreenZ[va - 1]} + ScreenZ[vb - 1] + ScreenZ[vc - 1]);
    }
  }

  SortFaces(VisibleCount);

  for (int16_t k = 1; k <= VisibleCount; ++k) {
    const int16_t f = VisibleFaces[k - 1];
    const int16_t va = Faces[f - 1][0], vb = Faces[f - 1][1], vc = Faces[f - 1][2];
    FillTriangle(ScreenX[va - 1], ScreenY[va - 1], FaceShade(va), ScreenX[vb - 1], ScreenY[vb - 1],
                 FaceShade(vb), ScreenX[vc - 1], ScreenY[vc - 1], FaceShade(vc), Page);
  }
}
