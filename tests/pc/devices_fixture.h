// A bare machine for device tests: clock, CPU, interrupt controller, timer, keyboard
// and BIOS handlers, without the display (so no retrace runs beside them).
#pragma once
#include <gtest/gtest.h>

#include "pc/bios_timer.h"
#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/clock_control.h"
#include "pc/cpu.h"
#include "pc/cpu_control.h"
#include "pc/keyboard.h"
#include "pc/pic.h"
#include "pc/pit.h"

class DevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ClockReset();
    pc::UnmapAllPorts();
    pc::TraceOff();
    pc::TraceClear();
    pc::CpuPowerOn(pc::CpuModel::I80386);
    pc::BiosTimerPowerOn(0);
    pc::PicPowerOn();
    pc::PitPowerOn();
    pc::KeyboardPowerOn();
  }
  void TearDown() override {
    pc::KeyboardPowerOff();
    pc::PitPowerOff();
    pc::PicPowerOff();
    pc::UnmapAllPorts();
    pc::ClockReset();
    pc::TraceOff();
    pc::TraceClear();
  }

  // Channel 0 as the player programs it: mode 3, low then high byte.
  static void SetTimerRate(uint16_t divisor) {
    DisableInterrupts();
    Out8(0x43, 0x36);
    Out8(0x40, static_cast<uint8_t>(divisor & 0xFF));
    Out8(0x40, static_cast<uint8_t>(divisor >> 8));
    EnableInterrupts();
  }
  static void Eoi() { Out8(0x20, 0x20); }
};
