// The system BIOS's interrupt handlers and its time-of-day count.
#include "pc/bios_timer.h"

#include "pc/bios_vectors.h"
#include "pc/bus.h"
#include "pc/cpu.h"

namespace pc {
namespace {

constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr uint16_t kKeyboardData = 0x60;
constexpr uint8_t kUserTickVector = 0x1C;  // called on every tick, a plain return by default
constexpr uint64_t kHundredthsPerDay = 8640000;

uint32_t g_ticks = 0;
bool g_midnight = false;

// An IRQ nobody handles is acknowledged, so the controller does not stay blocked.
void BiosOtherIrq() { Out8(kPicCommand, kNonSpecificEoi); }

}  // namespace

void BiosTimerHandler() {
  if (++g_ticks >= kTicksPerDay) {
    g_ticks = 0;
    g_midnight = true;
  }
  CallInterruptHandler(GetIntVec(kUserTickVector));
  Out8(kPicCommand, kNonSpecificEoi);
}

void BiosKeyboardHandler() {
  In8(kKeyboardData);  // takes the code; no program on this machine reads the key buffer
  Out8(kPicCommand, kNonSpecificEoi);
}

void InstallBiosVectors() {
  SetIntVec(0x08, BiosTimerHandler);
  SetIntVec(0x09, BiosKeyboardHandler);
  for (uint8_t v = 0x0A; v <= 0x0F; ++v) SetIntVec(v, BiosOtherIrq);
}

void BiosTimerPowerOn(uint32_t time_of_day_hundredths) {
  const uint64_t h = time_of_day_hundredths % kHundredthsPerDay;
  // The tick at or before the time set: reading it back gives the hundredths set
  // whenever they fall on a tick (midnight, noon, every 18 minutes), else up to one tick less.
  g_ticks = static_cast<uint32_t>(h * kTicksPerDay / kHundredthsPerDay);
  g_midnight = false;
}

uint32_t BiosTickCount() { return g_ticks; }
bool BiosMidnightFlag() { return g_midnight; }

uint32_t BiosTimeOfDayHundredths() {
  return static_cast<uint32_t>(static_cast<uint64_t>(g_ticks) * kHundredthsPerDay / kTicksPerDay);
}

}  // namespace pc
