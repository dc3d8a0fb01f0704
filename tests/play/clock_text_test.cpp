// snowstar-play's times as people read them: rounding, carries into the minutes, no cap.
#include <gtest/gtest.h>

#include "pc/clock.h"
#include "playback/clock_text.h"

namespace {

using play::ClockStyle;
using play::ClockText;

TEST(ClockText, RoundsToTheMillisecondAndCountsWholeSecondsBegun) {
  struct Case {
    uint64_t units;
    const char* minutes;
    const char* whole;
    const char* seconds;
  };
  constexpr uint64_t kHz = pc::kClockHz;
  const Case cases[] = {
      {0, "0:00.000", "0:00", "0.000"},
      // 1789 units are 1.49935 ms, 1790 are 1.50019 ms.
      {1789, "0:00.001", "0:00", "0.001"},
      {1790, "0:00.002", "0:00", "0.002"},
      // Half a millisecond short of a minute rounds up into it; the running clock has
      // not reached it.
      {60 * kHz - kHz / 2000, "1:00.000", "0:59", "60.000"},
      {61 * kHz + kHz / 2, "1:01.500", "1:01", "61.500"},
      {3600 * kHz + 59 * kHz, "60:59.000", "60:59", "3659.000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClockText(c.units), c.minutes) << c.units;
    EXPECT_EQ(ClockText(c.units, ClockStyle::kWholeMinutes), c.whole) << c.units;
    EXPECT_EQ(ClockText(c.units, ClockStyle::kSeconds), c.seconds) << c.units;
  }
}

}  // namespace
