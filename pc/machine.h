// The machine as a host sees it: power on with a configuration, drive it, watch it.
#pragma once
#include <cstdint>

#include "pc/cpu_control.h"
#include "pc/host.h"
#include "pc/runtime_control.h"

namespace pc {

// What the machine is built of; what it hands its host is the host interface (pc/host.h).
struct Config {
  CpuModel cpu = CpuModel::I80386;
  uint32_t heap_bytes = 600 * 1024;  // the free heap at program start
  uint16_t card_base = 0x220;        // 0 = no sound card
  // Time of day at power-on, in hundredths of a second since midnight.
  uint32_t time_of_day_hundredths = 12 * 360000;
  Host host;
};

// Fresh machine: devices reset, memory cleared, time 0, default vectors installed,
// the screen in text mode 3, each device handed its part of config.host. Replaces any
// earlier machine. PowerOff takes the host's parts back from the devices.
void PowerOn(const Config& config);
void PowerOff();

// Host input: a key's make or break code (XT set 1) arrives at the keyboard controller.
// Called on the machine's own thread (from a sink, as the headless hosts do).
void KeyEvent(uint8_t scan_code);

// Host input from a thread of the host's own: the code waits until the next picture has
// been presented, then arrives as KeyEvent's does, in the order posted.
void PostKeyEvent(uint8_t scan_code);

// Runs a program entry on the machine; returns its exit code (from Halt/RunError, or
// 0 when entry returns).
int RunProgram(void (*entry)());

// Number of retraces so far (frames delivered).
uint64_t FrameCount();

}  // namespace pc
