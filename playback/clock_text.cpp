// snowstar-play: a time on the PC's clock written for people.
#include "playback/clock_text.h"

#include <cstdio>

#include "pc/clock.h"

namespace play {

std::string ClockText(uint64_t units, ClockStyle style) {
  using ull = unsigned long long;
  char b[48];
  if (style == ClockStyle::kWholeMinutes) {
    const uint64_t s = units / pc::kClockHz;
    std::snprintf(b, sizeof b, "%llu:%02llu", ull(s / 60), ull(s % 60));
    return b;
  }
  const uint64_t ms = (units * 1000 + pc::kClockHz / 2) / pc::kClockHz;
  if (style == ClockStyle::kSeconds) {
    std::snprintf(b, sizeof b, "%llu.%03llu", ull(ms / 1000), ull(ms % 1000));
  } else {
    std::snprintf(b, sizeof b, "%llu:%02llu.%03llu", ull(ms / 60000), ull(ms / 1000 % 60),
                  ull(ms % 1000));
  }
  return b;
}

}  // namespace play
