// Page pixels, lines and image blits, drawn into a guarded page.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "gfx/vga.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VgaInit();
    mem_.assign(64000 + 2 * 512, 0xEE);
    std::fill(mem_.begin() + 512, mem_.begin() + 512 + 64000, 0);
    Page = mem_.data() + 512;
    DrawToPage = 1;
  }
  void TearDown() override {
    for (int i = 0; i < 512; ++i) {
      ASSERT_EQ(mem_[i], 0xEE);
      ASSERT_EQ(mem_[512 + 64000 + i], 0xEE);
    }
    VgaInit();
  }
  Pixels Set(uint8_t colour) const {
    Pixels p;
    for (int i = 0; i < 64000; ++i) {
      if (Page[i] == colour) p.insert({i % 320, i / 320});
    }
    return p;
  }
  std::vector<uint8_t> mem_;
};

}  // namespace

TEST_F(PageTest, HLineSetsExactlyItsSpanWhateverTheParityOfItsEnds) {
  struct Case {
    int16_t x1, x2;
  };
  const Case cases[] = {{5, 2}, {2, 5}, {7, 7},   {6, 6},   {3, 8},
                        {2, 4}, {3, 5}, {0, 319}, {319, 0}, {1, 318}};
  for (const Case& c : cases) {
    std::fill(Page, Page + 64000, 0);
    HLine(c.x1, c.x2, 50, 9);
    Pixels want;
    for (int x = std::min(c.x1, c.x2); x <= std::max(c.x1, c.x2); ++x) want.insert({x, 50});
    EXPECT_EQ(Set(9), want) << c.x1 << ".." << c.x2;
  }
}

TEST_F(PageTest, VLineSetsItsColumn) {
  VLine(17, 40, 35, 3);
  Pixels want;
  for (int y = 35; y <= 40; ++y) want.insert({17, y});
  EXPECT_EQ(Set(3), want);
}

TEST_F(PageTest, LineCases) {
  struct Case {
    int16_t x1, y1, x2, y2;
    Pixels want;
  };
  const Case cases[] = {
      {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
      {4, 2, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
      {0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
      {0, 0, 3, 3, {{0, 0}, {0, 1}, {1, 2}, {2, 3}}},
      {7, 9, 7, 9, {{7, 9}}},
      {7, 9, 7, 11, {{7, 9}, {7, 10}, {7, 11}}},
      {9, 4, 6, 4, {{6, 4}, {7, 4}, {8, 4}, {9, 4}}},
      {0, 0, 320, 0, {}},
      {0, -1, 5, 5, {}},
      {-1, 0, 5, 5, {}},
      {0, 0, 5, 200, {}},
  };
  for (const Case& c : cases) {
    std::fill(Page, Page + 64000, 0);
    Line(c.x1, c.y1, c.x2, c.y2, 5);
    EXPECT_EQ(Set(5), c.want) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
  }
}

TEST_F(PageTest, LinePixelsStayInsideTheSpannedRectangle) {
  for (int16_t x2 = 0; x2 < 40; x2 += 3) {
    for (int16_t y2 = 0; y2 < 40; y2 += 7) {
      std::fill(Page, Page + 64000, 0);
      Line(20, 20, x2, y2, 1);
      for (const auto& [x, y] : Set(1)) {
        EXPECT_GE(x, std::min<int>(20, x2));
        EXPECT_LE(x, std::max<int>(20, x2));
        EXPECT_GE(y, std::min<int>(20, y2));
        EXPECT_LE(y, std::max<int>(20, y2));
      }
      // The walk starts at the upper end point (the last pixel need not be the other end).
      const bool start_is_first = y2 >= 20;
      EXPECT_TRUE(
          Set(1).count(start_is_first ? std::pair<int, int>{20, 20} : std::pair<int, int>{x2, y2}));
    }
  }
}

TEST_F(PageTest, PixelsWrapIntoNeighbouringRows) {
  PutPixel(320, 5, 7);
  EXPECT_EQ(Set(7), (Pixels{{0, 6}}));
  PutPixel(-1, 5, 8);
  EXPECT_EQ(Set(8), (Pixels{{319, 4}}));
  EXPECT_EQ(GetPixel(320, 5), 7);
  EXPECT_EQ(GetPixel(-1, 5), 8);
}

TEST_F(PageTest, OffsetsPastThePageAreNotDrawable) {
  PutPixel(320, 199, 7);  // offset 64000
  PutPixel(0, 204, 7);    // offset 65280
  PutPixel(-1, 0, 7);     // offset 65535
  EXPECT_TRUE(Set(7).empty());
  EXPECT_EQ(GetPixel(320, 199), 0);
  HLine(300, 340, 199, 4);  // runs off the last row
  Pixels want;
  for (int x = 300; x < 320; ++x) want.insert({x, 199});
  EXPECT_EQ(Set(4), want);
}

TEST_F(PageTest, PutImageIsOpaque) {
  std::fill(Page, Page + 64000, 6);
  const std::vector<uint8_t> blank(8 * 17, 0);
  PutImage(blank.data(), 100, 50, 8, 17);
  Pixels want;
  for (int y = 50; y < 67; ++y) {
    for (int x = 100; x < 108; ++x) want.insert({x, y});
  }
  EXPECT_EQ(Set(0), want);
  const uint8_t img[6] = {1, 2, 3, 4, 5, 6};
  PutImage(img, 318, 10, 3, 2);  // the third column wraps to the next row's start
  EXPECT_EQ(GetPixel(318, 10), 1);
  EXPECT_EQ(GetPixel(319, 10), 2);
  EXPECT_EQ(GetPixel(0, 11), 3);
  EXPECT_EQ(GetPixel(0, 12), 6);
}
