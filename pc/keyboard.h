// The keyboard controller: data port 60h, status port 64h, IRQ 1.
#pragma once
#include <cstdint>

namespace pc {

// Maps ports 60h and 64h and registers the keyboard's timed source; no key has arrived
// yet (60h reads 0), nothing is queued.
void KeyboardPowerOn();
void KeyboardPowerOff();

// A scan code from the keyboard (XT set 1). When the controller's output buffer is
// empty, nothing is queued and the last read of port 60h lies 1 ms of emulated time or
// more back, it becomes what port 60h reads at once: the output-buffer-full bit (64h
// bit 0) is set and IRQ 1 is raised. Otherwise it waits in the keyboard's queue (16
// codes), and each queued code arrives in the same
// way 1 ms after the read that emptied the buffer. Port 60h keeps returning the last
// code until the next one arrives. IRQ 1 follows the output buffer: reading port 60h
// withdraws a request that was not yet taken.
// A code that finds the queue full is lost; the first one lost queues the overrun code
// FFh behind the 16, and later ones are lost without it until FFh has been sent.
void KeyboardReceive(uint8_t scan_code);

}  // namespace pc
