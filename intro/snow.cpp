// Intro: the snowfall: a hundred swaying one-pixel flakes drawn only onto background.
#include "gfx/sintab.h"
#include "gfx/vga.h"
#include "intro/intro.h"
#include "pc/runtime.h"

Flake Flakes[kFlakeCount];

namespace {

void RestartFlake(Flake& f) {
  f.x = static_cast<int16_t>(Random(300) + 10);
  f.divisor = 10;
  f.factor = static_cast<uint8_t>(Random(3) + 1);
}

}  // namespace

int16_t FlakeColumn(const Flake& f) {
  const int32_t sine = Sine(static_cast<uint8_t>(f.factor * f.y));
  // Every flake sways by a tenth (RestartFlake): that divisor is a constant's multiply.
  const int16_t sway = static_cast<int16_t>(f.divisor == 10 ? sine / 10 : sine / f.divisor);
  return static_cast<int16_t>(f.x + sway);
}

void InitSnow() {
  Randomize();
  for (Flake& f : Flakes) {
    f.y = static_cast<int16_t>(Random(199));
    RestartFlake(f);
  }
}

// A flake swayed past the page's last byte (offset 64000) is not drawable: GetPixel
// reads 0 there and PutPixel drops the write, so it is neither drawn nor erased.
// The GetPixel and PutPixel of a flake as one byte rewritten with `to` where it held
// `from` and with itself elsewhere: the same pixels, without a branch on what the page
// holds there (the star is under some flakes and not under others).
namespace {

void SwapFlakePixels(uint8_t from, uint8_t to) {
  uint8_t* const target = PageSeg();
  for (const Flake& f : Flakes) {
    const uint16_t at = PixelOffset(FlakeColumn(f), f.y);
    if (at >= kPageBytes) continue;
    const uint8_t v = target[at];
    target[at] = v == from ? to : v;
  }
}

}  // namespace

void DrawSnow() { SwapFlakePixels(0, SnowColour); }

void EraseSnow() { SwapFlakePixels(SnowColour, 0); }

void MoveSnow() {
  for (Flake& f : Flakes) {
    f.y = static_cast<int16_t>(f.y + 1);
    if (f.y > 199) {
      f.y = 0;
      RestartFlake(f);
    }
  }
}
