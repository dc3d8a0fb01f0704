// The keyboard controller: data port 60h, status port 64h, IRQ 1.
#pragma once
#include <cstdint>

namespace pc {

// Maps ports 60h and 64h; no key has arrived yet (60h reads 0).
void KeyboardReset();
void KeyboardPowerOff();

// A scan code from the keyboard (XT set 1): it becomes what port 60h reads, the
// output-buffer-full bit (64h bit 0) is set, and IRQ 1 is raised.
void KeyboardReceive(uint8_t scan_code);

}  // namespace pc
