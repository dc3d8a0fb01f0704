// The processor as the program sees it: interrupt flag, vector table, flags register.
#include "pc/cpu.h"

#include "pc/bios_vectors.h"
#include "pc/cpu_control.h"
#include "pc/pic_delivery.h"

namespace pc {
namespace {

constexpr uint16_t kFlagTrap = 1u << 8;
constexpr uint16_t kFlagInterrupt = 1u << 9;
// Bits every model keeps: CF, PF, AF, ZF, SF, TF, IF, DF, OF. Bit 1 always reads 1,
// bits 3 and 5 always read 0.
constexpr uint16_t kFlagsCommon = 0x0FD5;
constexpr uint16_t kFlagsAlwaysOne = 0x0002;

CpuModel g_model = CpuModel::I80386;
uint16_t g_flags = kFlagsAlwaysOne | kFlagInterrupt;
InterruptHandler g_vectors[256];

// What a write leaves in the flags register, per model:
//   8086/8088: bits 12..15 cannot be cleared and always read as 1;
//   80286 in real mode: bits 12..15 cannot be set and always read as 0;
//   80386: IOPL (12..13) and NT (14) are writable, bit 15 reads 0.
uint16_t Sanitise(uint16_t v) {
  switch (g_model) {
    case CpuModel::I8086: return (v & kFlagsCommon) | kFlagsAlwaysOne | 0xF000;
    case CpuModel::I80286: return (v & kFlagsCommon) | kFlagsAlwaysOne;
    case CpuModel::I80386: break;
  }
  return (v & (kFlagsCommon | 0x7000)) | kFlagsAlwaysOne;
}

void PlainReturn() {}

}  // namespace

void CpuPowerOn(CpuModel model) {
  g_model = model;
  g_flags = Sanitise(kFlagInterrupt);
  for (auto& v : g_vectors) v = PlainReturn;
  InstallBiosVectors();
}

CpuModel CurrentCpuModel() { return g_model; }

}  // namespace pc

void DisableInterrupts() { pc::g_flags &= static_cast<uint16_t>(~pc::kFlagInterrupt); }

void EnableInterrupts() {
  pc::g_flags |= pc::kFlagInterrupt;
  pc::PicDeliverPending();
}

bool InterruptsEnabled() { return (pc::g_flags & pc::kFlagInterrupt) != 0; }

InterruptHandler GetIntVec(uint8_t vector) { return pc::g_vectors[vector]; }

void SetIntVec(uint8_t vector, InterruptHandler handler) { pc::g_vectors[vector] = handler; }

void CallInterruptHandler(InterruptHandler handler) {
  const uint16_t saved = pc::g_flags;
  pc::g_flags &= static_cast<uint16_t>(~(pc::kFlagInterrupt | pc::kFlagTrap));
  if (handler) {
    try {
      handler();
    } catch (...) {
      pc::g_flags = saved;  // the flags come back even when the program ends inside
      throw;
    }
  }
  pc::g_flags = saved;  // IRET
  if (saved & pc::kFlagInterrupt) pc::PicDeliverPending();
}

uint16_t ReadFlags() { return pc::g_flags; }

void WriteFlags(uint16_t flags) {
  pc::g_flags = pc::Sanitise(flags);
  if (pc::g_flags & pc::kFlagInterrupt) pc::PicDeliverPending();
}
