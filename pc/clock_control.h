// Power-on control of the clock, for the machine only.
#pragma once

namespace pc {
// Time back to 0, no sources, no listeners.
void ClockReset();
}  // namespace pc
