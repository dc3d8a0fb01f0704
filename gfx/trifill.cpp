// TriFill: scans a triangle from its top row to its bottom row with 16.16 edge steps.
#include "gfx/trifill.h"

#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

struct Corner {
  int16_t x, y, c;
};

// Swaps a and b when a lies below b (equal rows keep their order), without a branch:
// the corners come in any order, so a branch would guess wrong half the time.
[[gnu::always_inline]] inline void Order(Corner& a, Corner& b) {
  const bool swap = a.y > b.y;
  const Corner low = swap ? b : a;
  const Corner high = swap ? a : b;
  a = low;
  b = high;
}

// 32-bit arithmetic that wraps like the processor's registers do.
int32_t Add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t Fixed(int16_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 16); }
// Signed division truncating toward zero; the one overflowing case wraps.
int32_t Div32(int32_t a, int32_t b) {
  if (b == -1) return Sub32(0, a);
  return a / b;
}
// floor(v + 0.5) of a 16.16 value: the integer part, plus one if bit 15 is set (the sum
// taken in 64 bits, where it cannot overflow).
int32_t Round(int32_t v) { return static_cast<int32_t>((int64_t{v} + 0x8000) >> 16); }

#ifdef __SSE2__
// Sixteen columns' colours as bytes: lane i of v holds c + 0x8000 for one column, so the
// byte Round(c) is bits 16..23 of it (the additions wrap as the loop's do; the low byte
// is the same). An arithmetic shift leaves values that pack to 16 bits exactly.
inline __m128i SpanBytes(__m128i v0, __m128i v1, __m128i v2, __m128i v3) {
  const __m128i low = _mm_set1_epi16(0xFF);
  const __m128i a =
      _mm_and_si128(_mm_packs_epi32(_mm_srai_epi32(v0, 16), _mm_srai_epi32(v1, 16)), low);
  const __m128i b =
      _mm_and_si128(_mm_packs_epi32(_mm_srai_epi32(v2, 16), _mm_srai_epi32(v3, 16)), low);
  return _mm_packus_epi16(a, b);
}
#endif

// The edges' and spans' divisions by multiplication: for 0 <= d < kReciprocals and
// 0 <= n <= 2^24, n / d == (n * of[d]) >> 34 with of[d] = ceil(2^34 / d) (of[0] = 0). With
// n = q d + r and e = of[d] d - 2^34 (0 <= e < d), the product is 2^34 (q + (r + n e /
// 2^34) / d), and n e <= 2^24 * 1022 < 2^34 keeps r + n e / 2^34 below d, so the shift
// leaves exactly q. For -2^24 <= n < 0 the quotient toward zero is -(-n / d): the
// product rounded up instead of down. The star's spans are a few pixels wide and its
// colours below 256 in 16.16.
constexpr int32_t kReciprocals = 1024;
constexpr int32_t kReciprocalRange = int32_t{1} << 24;
constexpr int kReciprocalShift = 34;

struct ReciprocalTable {
  int64_t of[kReciprocals];
};

constexpr ReciprocalTable BuildReciprocals() {
  ReciprocalTable t{};
  for (int64_t d = 1; d < kReciprocals; ++d)
    t.of[d] = ((int64_t{1} << kReciprocalShift) + d - 1) / d;
  return t;
}

constexpr ReciprocalTable kReciprocal = BuildReciprocals();

// Div32(n, d) for d >= 0, and 0 for d = 0 (a flat edge, a span of one pixel): from the
// table where it holds, otherwise by division.
[[gnu::always_inline]] inline int32_t Quotient(int32_t n, int32_t d) {
  // -2^24 <= n < 2^24 and 0 <= d < 1024, in one test.
  const uint32_t reach = (static_cast<uint32_t>(n) + uint32_t{kReciprocalRange}) >> 15;
  if ((reach | static_cast<uint32_t>(d)) < uint32_t{kReciprocals}) {
    const int64_t up = n < 0 ? (int64_t{1} << kReciprocalShift) - 1 : 0;
    return static_cast<int32_t>((int64_t{n} * kReciprocal.of[d] + up) >> kReciprocalShift);
  }
  return d == 0 ? 0 : Div32(n, d);
}

// Per-row steps of an edge from a to b (b.y >= a.y); both 0 for a flat edge.
[[gnu::always_inline]] inline void Slope(const Corner& a, const Corner& b, int32_t& dx,
                                         int32_t& dc) {
  const int32_t dy = int32_t{b.y} - a.y;
  dx = Quotient(Sub32(Fixed(b.x), Fixed(a.x)), dy);
  dc = Quotient(Sub32(Fixed(b.c), Fixed(a.c)), dy);
}

// One row from x_left to x_right (16.16, x_left <= x_right), the colour stepped per
// pixel. Columns left of the screen take their colour steps without being drawn, so the
// first drawn column gets the colour of c_left plus that many steps; the sum wraps as
// the loop's additions do. A pixel's byte is Round(c): bits 16..23 of c + 0x8000.
// The page is 64000 bytes: a row's last columns are written through a mask over bytes
// read from the page where sixteen bytes from x lie inside it.
[[gnu::always_inline]] inline void DrawSpan(uint8_t* page, int32_t y, int32_t x_left,
                                            int32_t c_left, int32_t x_right, int32_t c_right) {
  const int32_t xl = Round(x_left);
  const int32_t xr = Round(x_right);
  const int32_t first = xl < 0 ? 0 : xl;
  const int32_t last = xr < 319 ? xr : 319;
  if (first > last) return;
  const int32_t dc = Quotient(Sub32(c_right, c_left), Sub32(xr, xl));
  const uint32_t udc = static_cast<uint32_t>(dc);
  uint32_t c = static_cast<uint32_t>(c_left) + 0x8000u;
  if (xl < 0) c += (0u - static_cast<uint32_t>(xl)) * udc;  // the columns left of the screen
  uint8_t* row = page + y * 320;
  int32_t x = first;
#ifdef __SSE2__
  const int32_t count = last + 1 - first;
  const __m128i lanes = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m128i step = _mm_set1_epi32(dc);
  // c + i dc for lanes i = 0..3: the step shifted in lane by lane and summed.
  __m128i v0 = _mm_slli_si128(step, 4);
  v0 = _mm_add_epi32(v0, _mm_slli_si128(v0, 8));
  v0 = _mm_add_epi32(_mm_add_epi32(v0, _mm_slli_si128(step, 8)),
                     _mm_set1_epi32(static_cast<int32_t>(c)));
  const __m128i step4 = _mm_slli_epi32(step, 2);
  __m128i v1 = _mm_add_epi32(v0, step4);
  if (count <= 8 && (y < 199 || x <= 312)) {  // eight bytes from x inside the page
    const __m128i keep_new = _mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>(count)));
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i a =
        _mm_and_si128(_mm_packs_epi32(_mm_srai_epi32(v0, 16), _mm_srai_epi32(v1, 16)), low);
    const __m128i bytes = _mm_packus_epi16(a, a);
    uint8_t* at = row + x;
    const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at),
                     _mm_or_si128(_mm_and_si128(keep_new, bytes), _mm_andnot_si128(keep_new, old)));
    return;
  }
  __m128i v2 = _mm_add_epi32(v1, step4);
  __m128i v3 = _mm_add_epi32(v2, step4);
  const __m128i step16 = _mm_slli_epi32(step, 4);
  for (; x + 16 <= last + 1; x += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), SpanBytes(v0, v1, v2, v3));
    v0 = _mm_add_epi32(v0, step16);
    v1 = _mm_add_epi32(v1, step16);
    v2 = _mm_add_epi32(v2, step16);
    v3 = _mm_add_epi32(v3, step16);
    c += 16u * udc;
  }
  const int32_t left = last + 1 - x;
  if (left > 0 && y * 320 + x + 16 <= 64000) {
    const __m128i keep_new = _mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>(left)));
    __m128i* at = reinterpret_cast<__m128i*>(row + x);
    const __m128i old = _mm_loadu_si128(at);
    const __m128i bytes = SpanBytes(v0, v1, v2, v3);
    _mm_storeu_si128(at,
                     _mm_or_si128(_mm_and_si128(keep_new, bytes), _mm_andnot_si128(keep_new, old)));
    return;
  }
#endif
  for (; x <= last; ++x) {
    row[x] = static_cast<uint8_t>(c >> 16);
    c += udc;
  }
}

}  // namespace

void FillTriangle(int16_t x1, int16_t y1, int16_t c1, int16_t x2, int16_t y2, int16_t c2,
                  int16_t x3, int16_t y3, int16_t c3, uint8_t* page) {
  Corner s[3] = {{x1, y1, c1}, {x2, y2, c2}, {x3, y3, c3}};
  Order(s[0], s[1]);
  Order(s[0], s[2]);
  Order(s[1], s[2]);
  const Corner& p = s[0];
  const Corner& q = s[1];
  const Corner& r = s[2];

  int32_t dx_pq, dc_pq, dx_qr, dc_qr, dx_pr, dc_pr;
  Slope(p, q, dx_pq, dc_pq);
  Slope(q, r, dx_qr, dc_qr);
  Slope(p, r, dx_pr, dc_pr);

  int32_t long_x = Fixed(p.x), long_c = Fixed(p.c);
  int32_t short_x, short_c;
  if (p.y == q.y) {
    short_x = Fixed(q.x);
    short_c = Fixed(q.c);
  } else {
    short_x = Fixed(p.x);
    short_c = Fixed(p.c);
  }

  for (int32_t y = p.y;; ++y) {
    if (y >= 0) {
      if (y > 199 || y > r.y) break;
      const bool long_right = long_x > short_x;
      DrawSpan(page, y, long_right ? short_x : long_x, long_right ? short_c : long_c,
               long_right ? long_x : short_x, long_right ? long_c : short_c);
    }
    long_x = Add32(long_x, dx_pr);
    long_c = Add32(long_c, dc_pr);
    if (y < q.y) {
      short_x = Add32(short_x, dx_pq);
      short_c = Add32(short_c, dc_pq);
    } else {
      short_x = Add32(short_x, dx_qr);
      short_c = Add32(short_c, dc_qr);
    }
  }
}
