// The system BIOS's interrupt handlers (08h timer, 09h keyboard, other IRQs) and the
// time of day it counts.
#pragma once
#include <cstdint>

namespace pc {

// BIOS ticks in a day: the unprogrammed timer's rate (1193182 / 65536 Hz) over 24 hours.
constexpr uint32_t kTicksPerDay = 0x1800B0;

// The time of day at power-on, in hundredths of a second since midnight.
void BiosTimerPowerOn(uint32_t time_of_day_hundredths);

// Ticks since midnight as the BIOS counts them, and the day-rollover flag.
uint32_t BiosTickCount();
bool BiosMidnightFlag();
// The time of day from the tick count, in hundredths of a second since midnight.
uint32_t BiosTimeOfDayHundredths();

// The BIOS's own handlers, as installed at power-on.
void BiosTimerHandler();     // interrupt 08h
void BiosKeyboardHandler();  // interrupt 09h

}  // namespace pc
