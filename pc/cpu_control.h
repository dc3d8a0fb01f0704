// Power-on control of the processor model, for the machine only.
#pragma once
#include <cstdint>

namespace pc {

enum class CpuModel : uint8_t { I8086, I80286, I80386 };

// Flags at their reset value with interrupts enabled, every vector at its default
// (the BIOS handlers for 08h, 09h and the other IRQs, a plain return elsewhere).
void CpuPowerOn(CpuModel model);
CpuModel CurrentCpuModel();
}  // namespace pc
