// snowstar-play: a time on the PC's clock written for people, as the views, --info and
// --positions show it.
#pragma once
#include <cstdint>
#include <string>

namespace play {

enum class ClockStyle {
  kMinutes,       // "M:SS.mmm", to the nearest millisecond
  kWholeMinutes,  // "M:SS", the seconds begun (a running clock)
  kSeconds,       // "S.mmm", to the nearest millisecond
};

// A time in clock units (pc::kClockHz a second); the minutes are not limited.
std::string ClockText(uint64_t units, ClockStyle style = ClockStyle::kMinutes);

}  // namespace play
