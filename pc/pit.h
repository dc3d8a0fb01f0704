// The programmable interval timer, channel 0 (ports 40h and 43h), wired to IRQ 0.
#pragma once
#include <cstdint>

namespace pc {

// Maps ports 40h..43h and registers channel 0 as a timed source. Channel 0 starts as the
// BIOS leaves it: mode 3, divisor 65536 (about 18.2065 interrupts per second) from time 0.
void PitPowerOn();
void PitPowerOff();

// Channel 0's divisor in clock units (1..65536) and whether it is counting.
uint32_t PitDivisor();
bool PitRunning();

}  // namespace pc
