// Snowfall and logo: drawing only onto background, erasing, the scroll-in and the stamp.
#include <gtest/gtest.h>

#include "gfx/sintab.h"
#include "intro/intro.h"
#include "intro/show_data.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "show_fixture.h"

namespace {

void OneFlakeAt(int i, int16_t x, int16_t y, uint8_t factor) {
  Flakes[i] = Flake{y, x, 10, factor};
}

// All flakes parked on one harmless spot, so a test can place the few it looks at.
void ParkFlakes() {
  for (int i = 0; i < kFlakeCount; ++i) OneFlakeAt(i, 5, 0, 1);
}

}  // namespace

TEST(Snow, SwayFollowsTheSineTableTruncatedTowardZero) {
  struct Case {
    int16_t x, y;
    uint8_t factor;
    int16_t column;
  };
  const Case cases[] = {
      {100, 0, 3, 100},    // row 0: no sway
      {100, 199, 1, 88},   // table value -126: sway -12
      {100, 199, 3, 111},  // (3 * 199) mod 256 = 85, table value 111: sway +11
  };
  for (const Case& c : cases) {
    Flake f{c.y, c.x, 10, c.factor};
    EXPECT_EQ(FlakeColumn(f), c.column);
  }
  // A table value of -7 gives no sway (truncation toward zero, not floor).
  for (int a = 0; a < 256; ++a) {
    if (Sine(static_cast<uint8_t>(a)) == -7) {
      EXPECT_EQ(FlakeColumn(Flake{static_cast<int16_t>(a), 50, 10, 1}), 50);
    }
  }
}

TEST(Snow, FlakesDrawOnlyOntoBackgroundAndEraseOnlyTheirOwnPixels) {
  fixture::TestPage page;
  ParkFlakes();
  OneFlakeAt(0, 40, 0, 1);  // two flakes on one pixel
  OneFlakeAt(1, 40, 0, 1);
  OneFlakeAt(2, 60, 0, 1);  // over a star pixel
  OneFlakeAt(3, 80, 0, 1);  // on background
  Page[60] = 77;
  Page[5] = 9;  // the parked flakes' spot is busy too
  DrawSnow();
  EXPECT_EQ(page.at(40, 0), SnowColour);
  EXPECT_EQ(page.at(60, 0), 77);
  EXPECT_EQ(page.at(80, 0), SnowColour);
  EraseSnow();
  EXPECT_EQ(page.at(40, 0), 0);
  EXPECT_EQ(page.at(60, 0), 77);
  EXPECT_EQ(page.at(80, 0), 0);
  EXPECT_EQ(page.at(5, 0), 9);
}

TEST(Snow, AFlakeSwayedPastThePageEndIsNeitherDrawnNorErased) {
  fixture::TestPage page;
  ParkFlakes();
  Page[5] = 9;
  OneFlakeAt(0, 309, 199, 3);  // sways to column 320 of row 199: offset 64000
  ASSERT_EQ(FlakeColumn(Flakes[0]), 320);
  DrawSnow();
  EraseSnow();
  EXPECT_TRUE(page.guards_intact());
  int flakes = 0;
  for (int i = 0; i < 64000; ++i) flakes += Page[i] == SnowColour;
  EXPECT_EQ(flakes, 0);
}

TEST(Snow, StartAndRestartPositions) {
  pc::PowerOn(fixture::MachineConfig(""));
  InitSnow();
  for (const Flake& f : Flakes) {
    EXPECT_GE(f.y, 0);
    EXPECT_LE(f.y, 198);
    EXPECT_GE(f.x, 10);
    EXPECT_LE(f.x, 309);
    EXPECT_EQ(f.divisor, 10);
    EXPECT_GE(f.factor, 1);
    EXPECT_LE(f.factor, 3);
  }
  for (int round = 0; round < 20; ++round) {
    for (Flake& f : Flakes) f.y = 199;
    MoveSnow();
    for (const Flake& f : Flakes) {
      EXPECT_EQ(f.y, 0);
      EXPECT_GE(f.x, 10);
      EXPECT_LE(f.x, 309);
      EXPECT_GE(f.factor, 1);
      EXPECT_LE(f.factor, 3);
    }
  }
  Flakes[0].y = 17;
  MoveSnow();
  EXPECT_EQ(Flakes[0].y, 18);
  pc::PowerOff();
}

TEST(Logo, ScrollPageLeftMovesEveryByteOneTowardsTheStart) {
  fixture::TestPage page;
  for (int i = 0; i < 64000; ++i) Page[i] = static_cast<uint8_t>(i * 7 + 1);
  const uint8_t at_0_50 = page.at(0, 50);
  ScrollPageLeft();
  EXPECT_EQ(page.at(319, 49), at_0_50);
  for (int i = 0; i < 63999; ++i) ASSERT_EQ(Page[i], static_cast<uint8_t>((i + 1) * 7 + 1));
  EXPECT_EQ(Page[63999], 0);  // no successor inside the page: background
  EXPECT_TRUE(page.guards_intact());
}

TEST(Logo, StageFeedsColumnsThatEndWhereTheStampDrawsThem) {
  fixture::TestPage page;
  LogoColumn = 0;
  LogoDone = 0;
  LogoStage();
  for (int r = 0; r < 34; ++r)
    EXPECT_EQ(page.at(318, 10 + r), static_cast<uint8_t>(LogoImage[r * 74] + 212));
  EXPECT_EQ(LogoDone, 0);
  for (int n = 1; n < 74; ++n) {
    EXPECT_EQ(LogoDone, 0) << n;
    LogoStage();
  }
  EXPECT_EQ(LogoDone, 1);
  EXPECT_EQ(LogoColumn, 74);
  for (int r = 0; r < 34; ++r) {
    for (int k = 0; k < 74; ++k) {
      ASSERT_EQ(page.at(245 + k, 10 + r), static_cast<uint8_t>(LogoImage[r * 74 + k] + 212))
          << k << "," << r;
    }
  }
  // Stamping over the scrolled-in logo changes nothing: the box holds no 0 pixel.
  const std::vector<uint8_t> before(Page, Page + 64000);
  StampLogo(LogoImage, 245, 10, 74, 34);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), Page));
}

TEST(Logo, StampLeavesFlakesAndOtherPixelsInFront) {
  fixture::TestPage page;
  uint8_t image[3 * 2] = {0, 11, 35, 20, 0, 12};
  Page[10 * 320 + 101] = SnowColour;
  Page[11 * 320 + 102] = 70;
  StampLogo(image, 100, 10, 3, 2);
  EXPECT_EQ(page.at(100, 10), 212);  // image byte 0 is drawn as 212, never as 0
  EXPECT_EQ(page.at(101, 10), SnowColour);
  EXPECT_EQ(page.at(102, 10), 35 + 212);
  EXPECT_EQ(page.at(100, 11), 20 + 212);
  EXPECT_EQ(page.at(101, 11), 212);
  EXPECT_EQ(page.at(102, 11), 70);
}
