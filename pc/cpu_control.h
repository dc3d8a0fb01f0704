// Power-on control of the processor model, for the machine only.
#pragma once
#include "pc/machine.h"

namespace pc {
// Flags at their reset value with interrupts enabled, every vector at its default
// (the BIOS handlers for 08h, 09h and the other IRQs, a plain return elsewhere).
void CpuReset(CpuModel model);
CpuModel CurrentCpuModel();
}  // namespace pc
