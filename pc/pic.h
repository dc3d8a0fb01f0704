// The interrupt controller (master 8259A at 20h/21h): request, mask and in-service registers.
#pragma once
#include <cstdint>

namespace pc {

// Maps ports 20h..21h; nothing requested or in service; the mask as the BIOS leaves it
// (only IRQ 0 and IRQ 1, the devices this machine has, unmasked); vectors from 08h.
void PicPowerOn();
void PicPowerOff();

// A rising edge on an IRQ line: the request is latched (a second edge before it is taken
// is lost, as on the chip) and delivered as soon as it may be: not masked, nothing of
// equal or higher priority in service, and the processor's interrupt flag set.
void PicRaise(uint8_t irq);

// The IRQ line falls before its request was taken: the latched request is withdrawn (the
// chip needs the line held until the processor acknowledges). One in service stays.
void PicLower(uint8_t irq);

uint8_t PicRequests();   // IRR
uint8_t PicInService();  // ISR
uint8_t PicMask();       // IMR

}  // namespace pc
