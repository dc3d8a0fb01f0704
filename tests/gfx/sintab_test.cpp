// Sine table: telling values, the extremes and the byte-angle wrap.
#include <gtest/gtest.h>

#include "gfx/sintab.h"

TEST(SineTable, TellingValues) {
  struct Case {
    int i, sine, cosine;
  };
  const Case cases[] = {{0, 0, 128},     {1, 3, 128},     {4, 13, 127},   {32, 91, 90},
                        {61, 128, 9},    {64, 128, -1},   {68, 127, -13}, {127, 2, -128},
                        {128, -2, -128}, {191, -128, -1}, {224, -89, 92}, {254, -3, 128},
                        {255, 0, 128}};
  for (const Case& c : cases) {
    EXPECT_EQ(SineTable[c.i], c.sine) << "step " << c.i;
    EXPECT_EQ(Sine(static_cast<uint8_t>(c.i)), c.sine) << "step " << c.i;
    EXPECT_EQ(TableCosine(c.i), c.cosine) << "step " << c.i;
  }
}

TEST(SineTable, ExtremesLieWhereTheTurnOf255StepsPutsThem) {
  for (int i = 0; i < 256; ++i) {
    const bool top = i >= 61 && i <= 67;
    const bool bottom = i >= 188 && i <= 194;
    EXPECT_EQ(SineTable[i] == 128, top) << i;
    EXPECT_EQ(SineTable[i] == -128, bottom) << i;
    const bool cos_top = i <= 3 || i >= 252;
    const bool cos_bottom = i >= 124 && i <= 131;
    EXPECT_EQ(TableCosine(i) == 128, cos_top) << i;
    EXPECT_EQ(TableCosine(i) == -128, cos_bottom) << i;
  }
}

TEST(SineTable, ByteAngleWrapsAndRepeatsAtTheSeam) {
  EXPECT_EQ(Sine(0), 0);
  EXPECT_EQ(Sine(64), 128);
  EXPECT_EQ(Sine(192), -128);
  EXPECT_EQ(Sine(255), 0);
  for (int k = 0; k < 256; ++k)
    EXPECT_EQ(Sine(static_cast<uint8_t>(256 + k)), Sine(static_cast<uint8_t>(k)));
}

TEST(SineTable, RebuildGivesTheSameTable) {
  int32_t before[256];
  for (int i = 0; i < 256; ++i) before[i] = SineTable[i];
  BuildSineTables();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(SineTable[i], before[i]);
}
