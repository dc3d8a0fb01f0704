// Intro: the logo: scrolling the page left to feed it in, and stamping it behind the rest.
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "gfx/vga.h"
#include "intro/intro.h"
#include "intro/show_data.h"

void ScrollPageLeft() {
  std::memmove(Page, Page + 1, kPageBytes - 1);
  // The last byte has no successor inside the page; it becomes background.
  Page[kPageBytes - 1] = 0;
}

namespace {

// The background bytes (0) of row[0..n) take src + kLogoShift; the others stay.
void StampRow(uint8_t* row, const uint8_t* src, int16_t n) {
  int16_t c = 0;
#ifdef __SSE2__
  const __m128i shift = _mm_set1_epi8(static_cast<char>(kLogoShift));
  const __m128i zero = _mm_setzero_si128();
  for (; c + 16 <= n; c += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
    const __m128i logo =
        _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c)), shift);
    const __m128i background = _mm_cmpeq_epi8(d, zero);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(row + c),
        _mm_or_si128(_mm_and_si128(background, logo), _mm_andnot_si128(background, d)));
  }
  // The last columns as sixteen ending at n: stamping a byte twice gives what stamping
  // it once does (a stamped byte keeps its value, or is 0 again and gets the same one).
  if (c < n && n >= 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + n - 16));
    const __m128i logo =
        _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16)), shift);
    const __m128i background = _mm_cmpeq_epi8(d, zero);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(row + n - 16),
        _mm_or_si128(_mm_and_si128(background, logo), _mm_andnot_si128(background, d)));
    return;
  }
#endif
  for (; c < n; ++c) {
    if (row[c] == 0) row[c] = static_cast<uint8_t>(src[c] + kLogoShift);
  }
}

}  // namespace

void StampLogo(const uint8_t* image, int16_t x, int16_t y, int16_t w, int16_t h) {
  for (int16_t r = 0; r < h; ++r) {
    const int16_t py = static_cast<int16_t>(y + r);
    const uint8_t* src = image + int32_t{r} * w;
    // A row that lies whole inside the page is stamped in one pass over its bytes: the
    // same pixels as one GetPixel and PutPixel each, at a fraction of the cost (the
    // stamp runs every frame).
    const uint16_t first = PixelOffset(x, py);
    if (w > 0 && uint32_t{first} + uint32_t(w) <= kPageBytes) {
      StampRow(PageSeg() + first, src, w);
      continue;
    }
    for (int16_t c = 0; c < w; ++c) {
      const int16_t px = static_cast<int16_t>(x + c);
      if (GetPixel(px, py) == 0) PutPixel(px, py, static_cast<uint8_t>(src[c] + kLogoShift));
    }
  }
}

void LogoStage() {
  for (int16_t r = 0; r < 34; ++r) {
    PutPixel(319, static_cast<int16_t>(10 + r),
             static_cast<uint8_t>(LogoImage[LogoColumn + r * 74] + kLogoShift));
  }
  ScrollPageLeft();
  ++LogoColumn;
  if (LogoColumn == 74) LogoDone = 1;
}
