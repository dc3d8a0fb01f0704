// The system BIOS's part in the processor's reset: its handlers go into the vector table.
// The CPU's reset calls it; the rest of the BIOS is in pc/bios_timer.h.
#pragma once

namespace pc {

// Installs the BIOS's handlers (08h timer, 09h keyboard, the other IRQs) in the vector
// table.
void InstallBiosVectors();

}  // namespace pc
