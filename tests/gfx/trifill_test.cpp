// Triangle filler: corner orders, flat and degenerate triangles, clipping, colour wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "gfx/trifill.h"

namespace {

struct Pt {
  int16_t x, y, c;
};

// A page with a guard band before and after, to catch writes outside the 64000 bytes.
struct GuardedPage {
  std::vector<uint8_t> mem = std::vector<uint8_t>(64000 + 2 * 4096, 0xEE);
  GuardedPage() { std::fill(page(), page() + 64000, 0); }
  uint8_t* page() { return mem.data() + 4096; }
  uint8_t at(int x, int y) { return page()[y * 320 + x]; }
  bool guards_intact() const {
    for (int i = 0; i < 4096; ++i) {
      if (mem[i] != 0xEE || mem[4096 + 64000 + i] != 0xEE) return false;
    }
    return true;
  }
  int count() {
    return static_cast<int>(
        std::count_if(page(), page() + 64000, [](uint8_t b) { return b != 0; }));
  }
};

void Fill(GuardedPage& g, Pt a, Pt b, Pt c) {
  FillTriangle(a.x, a.y, a.c, b.x, b.y, b.c, c.x, c.y, c.c, g.page());
}

}  // namespace

TEST(FillTriangle, AllSixCornerOrdersGiveTheSamePixels) {
  const std::array<Pt, 3> corners = {Pt{30, 12, 60}, Pt{140, 70, 90}, Pt{55, 160, 111}};
  GuardedPage ref;
  Fill(ref, corners[0], corners[1], corners[2]);
  ASSERT_GT(ref.count(), 1000);
  std::array<int, 3> order = {0, 1, 2};
  do {
    GuardedPage g;
    Fill(g, corners[order[0]], corners[order[1]], corners[order[2]]);
    EXPECT_TRUE(std::equal(g.page(), g.page() + 64000, ref.page()))
        << order[0] << order[1] << order[2];
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(FillTriangle, BothEndsOfEverySpanAndBothEndRowsAreDrawn) {
  GuardedPage g;
  Fill(g, {10, 20, 70}, {20, 20, 70}, {10, 30, 70});
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool inside = y >= 20 && y <= 30 && x >= 10 && x <= 10 + (30 - y);
      EXPECT_EQ(g.at(x, y), inside ? 70 : 0) << x << "," << y;
    }
  }
}

TEST(FillTriangle, DegenerateTriangles) {
  struct Case {
    const char* name;
    Pt a, b, c;
    int row, from, to;  // the one span expected, or row -1 for none
    int colour;         // colour at 'from' (the first corner's after sorting)
  };
  // clang-format off
  const Case cases[] = {
      {"three equal corners: one pixel of the first colour",
       {50, 60, 77}, {50, 60, 99}, {50, 60, 88}, 60, 50, 50, 77},
      {"flat: span between the first two, third x ignored",
       {40, 80, 70}, {90, 80, 70}, {300, 80, 70}, 80, 40, 90, 70},
      {"flat, reversed first two", {90, 80, 70}, {40, 80, 70}, {5, 80, 70}, 80, 40, 90, 70},
      {"wholly below the page", {10, 200, 70}, {90, 230, 70}, {40, 260, 70}, -1, 0, 0, 0},
      {"wholly above the page", {10, -60, 70}, {90, -30, 70}, {40, -1, 70}, -1, 0, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    GuardedPage g;
    Fill(g, c.a, c.b, c.c);
    EXPECT_TRUE(g.guards_intact()) << c.name;
    if (c.row < 0) {
      EXPECT_EQ(g.count(), 0) << c.name;
      continue;
    }
    EXPECT_EQ(g.count(), c.to - c.from + 1) << c.name;
    EXPECT_EQ(g.at(c.from, c.row), c.colour) << c.name;
    EXPECT_NE(g.at(c.to, c.row), 0) << c.name;
  }
}

// A triangle cut at an edge keeps, in its visible part, the colours it has uncut.
TEST(FillTriangle, ClippingKeepsTheColours) {
  const Pt tri[3] = {{0, 10, 60}, {120, 50, 111}, {40, 150, 80}};
  GuardedPage ref;
  Fill(ref, {static_cast<int16_t>(tri[0].x + 100), tri[0].y, tri[0].c},
       {static_cast<int16_t>(tri[1].x + 100), tri[1].y, tri[1].c},
       {static_cast<int16_t>(tri[2].x + 100), tri[2].y, tri[2].c});
  struct Shift {
    int dx, dy;
  };
  const Shift shifts[] = {{-160, 0}, {-60, 0}, {180, 0}, {210, 0}, {0, -40}, {0, 80}, {-150, -60}};
  for (const Shift& s : shifts) {
    GuardedPage g;
    Pt m[3];
    for (int i = 0; i < 3; ++i) {
      m[i] = {static_cast<int16_t>(tri[i].x + 100 + s.dx), static_cast<int16_t>(tri[i].y + s.dy),
              tri[i].c};
    }
    Fill(g, m[0], m[1], m[2]);
    EXPECT_TRUE(g.guards_intact());
    int visible = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int rx = x - s.dx, ry = y - s.dy;
        const uint8_t expect = (rx >= 0 && rx < 320 && ry >= 0 && ry < 200) ? ref.at(rx, ry) : 0;
        ASSERT_EQ(g.at(x, y), expect) << "shift " << s.dx << "," << s.dy << " at " << x << "," << y;
        visible += expect != 0;
      }
    }
    EXPECT_GT(visible, 0);
  }
}

TEST(FillTriangle, ColoursWrapToTheirLowByte) {
  GuardedPage g;
  Fill(g, {0, 0, 250}, {12, 0, 262}, {0, 1, 250});
  for (int x = 0; x <= 12; ++x) EXPECT_EQ(g.at(x, 0), (250 + x) & 0xFF) << x;
  GuardedPage n;
  Fill(n, {0, 0, -3}, {6, 0, 3}, {0, 1, -3});
  for (int x = 0; x <= 6; ++x) EXPECT_EQ(n.at(x, 0), (x - 3) & 0xFF) << x;
}

TEST(FillTriangle, FarOffCornersStayInsideThePage) {
  GuardedPage g;
  Fill(g, {-16000, -9000, 60}, {16000, 100, 90}, {-3000, 16000, 111});
  EXPECT_TRUE(g.guards_intact());
  EXPECT_GT(g.count(), 0);
}

namespace {

// The filler one pixel at a time, as the 16.16 rules say: edges stepped per row from the
// top corner, spans rounded at both ends, the colour stepped per column from the left end.
void ReferenceFill(Pt a, Pt b, Pt c, uint8_t* page) {
  auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
  auto fixed = [](int16_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 16); };
  auto div = [&](int32_t n, int32_t d) { return d == -1 ? wrap(-int64_t{n}) : n / d; };
  auto round = [](int32_t v) { return (v >> 16) + ((v >> 15) & 1); };
  Pt s[3] = {a, b, c};
  if (s[0].y > s[1].y) std::swap(s[0], s[1]);
  if (s[0].y > s[2].y) std::swap(s[0], s[2]);
  if (s[1].y > s[2].y) std::swap(s[1], s[2]);
  auto slope = [&](Pt p, Pt q, int32_t& dx, int32_t& dc) {
    const int32_t dy = q.y - p.y;
    dx = dy == 0 ? 0 : div(wrap(int64_t{fixed(q.x)} - fixed(p.x)), dy);
    dc = dy == 0 ? 0 : div(wrap(int64_t{fixed(q.c)} - fixed(p.c)), dy);
  };
  int32_t dx_pq, dc_pq, dx_qr, dc_qr, dx_pr, dc_pr;
  slope(s[0], s[1], dx_pq, dc_pq);
  slope(s[1], s[2], dx_qr, dc_qr);
  slope(s[0], s[2], dx_pr, dc_pr);
  int32_t lx = fixed(s[0].x), lc = fixed(s[0].c);
  int32_t sx = fixed(s[0].y == s[1].y ? s[1].x : s[0].x);
  int32_t sc = fixed(s[0].y == s[1].y ? s[1].c : s[0].c);
  for (int32_t y = s[0].y;; ++y) {
    if (y >= 0) {
      if (y > 199 || y > s[2].y) break;
      const bool long_right = lx > sx;
      const int32_t xl = round(long_right ? sx : lx), xr = round(long_right ? lx : sx);
      const int32_t cl = long_right ? sc : lc, cr = long_right ? lc : sc;
      const int32_t dc = xl == xr ? 0 : div(wrap(int64_t{cr} - cl), wrap(int64_t{xr} - xl));
      int32_t col = cl;
      for (int32_t x = xl; x <= xr; ++x) {
        if (x >= 0 && x <= 319) page[y * 320 + x] = static_cast<uint8_t>(round(col));
        col = wrap(int64_t{col} + dc);
      }
    }
    lx = wrap(int64_t{lx} + dx_pr);
    lc = wrap(int64_t{lc} + dc_pr);
    sx = wrap(int64_t{sx} + (y < s[1].y ? dx_pq : dx_qr));
    sc = wrap(int64_t{sc} + (y < s[1].y ? dc_pq : dc_qr));
  }
}

}  // namespace

// Triangles of every size and place, over a page already drawn on (so a write past a
// span's end would show), against the filler one pixel at a time.
TEST(FillTriangle, MatchesThePixelByPixelRulesOnManyTriangles) {
  uint32_t state = 12345;
  auto next = [&](int lo, int hi) {
    state = state * 1103515245u + 12345u;
    return static_cast<int16_t>(
        lo + static_cast<int>((state >> 8) % static_cast<uint32_t>(hi - lo + 1)));
  };
  GuardedPage g, ref;
  for (int i = 0; i < 64000; ++i) g.page()[i] = ref.page()[i] = static_cast<uint8_t>(i * 7 + 3);
  int differing = 0;
  for (int t = 0; t < 3000; ++t) {
    // Small, large and far-off triangles, bright colours and wrapping ones.
    const int reach = t % 3 == 0 ? 40 : (t % 3 == 1 ? 400 : 3000);
    const int16_t cx = next(-60, 380), cy = next(-40, 240);
    Pt p[3];
    for (Pt& q : p) {
      q = {static_cast<int16_t>(cx + next(-reach, reach)),
           static_cast<int16_t>(cy + next(-reach, reach)), next(-300, 600)};
    }
    FillTriangle(p[0].x, p[0].y, p[0].c, p[1].x, p[1].y, p[1].c, p[2].x, p[2].y, p[2].c, g.page());
    ReferenceFill(p[0], p[1], p[2], ref.page());
    if (!std::equal(g.page(), g.page() + 64000, ref.page())) {
      ++differing;
      std::copy(ref.page(), ref.page() + 64000, g.page());
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_TRUE(g.guards_intact());
  // The triangles drew: the page no longer holds the pattern it started with.
  int changed = 0;
  for (int i = 0; i < 64000; ++i) changed += ref.page()[i] != static_cast<uint8_t>(i * 7 + 3);
  EXPECT_GT(changed, 32000);
}

// The colour step's division, where the spans' widths and colour differences are at the
// edges of what the filler divides by multiplication (widths below 1024, differences
// below 256 whole colours) and just past them, either way round, against the filler one
// pixel at a time.
TEST(FillTriangle, ColourStepsAtTheEdgesOfTheQuickDivisionMatchTheRules) {
  GuardedPage g, h, ref;
  const int16_t widths[] = {1, 2, 3, 7, 100, 319, 320, 700, 1022, 1023, 1024, 1025, 3000};
  const int16_t colours[] = {0, 1, 254, 255, 256, 257, 511, -255, -256, -257, 30000};
  int differing = 0;
  for (const int16_t w : widths) {
    for (const int16_t dc : colours) {
      for (const int16_t left : {int16_t{-5}, int16_t{0}, static_cast<int16_t>(300 - w)}) {
        SCOPED_TRACE("width " + std::to_string(w) + ", colours " + std::to_string(dc) +
                     ", from x " + std::to_string(left));
        // A triangle whose top row is one span of width w from left; the rows below narrow.
        const Pt a{left, 10, 7},
            b{static_cast<int16_t>(left + w), 10, static_cast<int16_t>(7 + dc)};
        const Pt c{static_cast<int16_t>(left + w / 2), 40, static_cast<int16_t>(7 + dc / 3)};
        std::fill(g.page(), g.page() + 64000, 0x5A);
        std::fill(h.page(), h.page() + 64000, 0xA5);
        std::fill(ref.page(), ref.page() + 64000, 0x5A);
        Fill(g, a, b, c);
        Fill(h, a, b, c);
        ReferenceFill(a, b, c, ref.page());
        differing += !std::equal(g.page(), g.page() + 64000, ref.page());
        // The top row, from its definition: every column from left to left + w that lies
        // on the page is drawn (over either background), none beside them, and the left
        // end has the first corner's colour.
        const int first = std::max(0, int{left}), last = std::min(319, left + w);
        for (int x = 0; x < 320; ++x) {
          const bool drawn = g.at(x, 10) != 0x5A || h.at(x, 10) != 0xA5;
          ASSERT_EQ(drawn, x >= first && x <= last) << "column " << x;
        }
        if (left >= 0) {
          EXPECT_EQ(g.at(left, 10), 7);
        }
        EXPECT_EQ(g.at(0, 9), 0x5A) << "the row above the top corner is untouched";
      }
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_TRUE(g.guards_intact());
  EXPECT_TRUE(h.guards_intact());
}
