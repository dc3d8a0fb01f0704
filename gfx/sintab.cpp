// SinTab: builds the sine table at module initialisation and answers look-ups.
#include "gfx/sintab.h"

#include <cmath>

int32_t SineTable[256];

namespace {
constexpr double kStepsPerRadian = 255.0 / 6.283;

// Module initialisation: the table exists before the program's first statement.
const bool kTableBuilt = (BuildSineTables(), true);
}  // namespace

int32_t TableSine(int i) {
  return static_cast<int32_t>(std::lround(128.0 * std::sin(i / kStepsPerRadian)));
}

int32_t TableCosine(int i) {
  return static_cast<int32_t>(std::lround(128.0 * std::cos(i / kStepsPerRadian)));
}

void BuildSineTables() {
  for (int i = 0; i < 256; ++i) SineTable[i] = TableSine(i);
}

int16_t Sine(uint8_t angle) {
  (void)kTableBuilt;
  return static_cast<int16_t>(SineTable[angle]);
}
