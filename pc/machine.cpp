// The machine: power on and off, running a program, host input, the frame count.
#include "pc/machine.h"

#include "pc/bios_timer.h"
#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/clock_control.h"
#include "pc/cpu.h"
#include "pc/cpu_control.h"
#include "pc/gf1.h"
#include "pc/keyboard.h"
#include "pc/machine_control.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/runtime_control.h"
#include "pc/vga.h"

namespace pc {
namespace {

Config g_config;
bool g_on = false;
bool g_card = false;
uint64_t g_frames = 0;
bool g_running = false;
std::function<void(const Frame&)> g_user_present;

}  // namespace

void PowerOn(const Config& config) {
  PowerOff();
  g_config = config;
  g_frames = 0;
  // Every frame handed to the host is counted on its way.
  g_user_present = config.host.present;
  g_config.host.present = [](const Frame& f) {
    ++g_frames;
    if (g_user_present) g_user_present(f);
  };
  ClockReset();
  UnmapAllPorts();
  TraceOff();
  TraceClear();
  CpuReset(config.cpu);
  BiosTimerReset(config.time_of_day_hundredths);
  PicReset();
  PitReset();  // registered first: a timer interrupt at a retrace's instant runs first
  KeyboardReset();
  RuntimeReset(config);
  g_on = true;
  VgaPowerOn();
  g_card = config.card_base != 0;
  if (g_card) Gf1Attach(config.card_base);
}

void PowerOff() {
  if (!g_on) return;
  if (g_card) Gf1Detach();
  g_card = false;
  VgaPowerOff();
  KeyboardPowerOff();
  PitPowerOff();
  PicPowerOff();
  RuntimePowerOff();
  UnmapAllPorts();
  ClockReset();
  g_on = false;
}

const Config& CurrentConfig() { return g_config; }

void KeyEvent(uint8_t scan_code) { KeyboardReceive(scan_code); }

int RunProgram(void (*entry)()) {
  RuntimeProgramStart();
  int code = 0;
  g_running = true;
  try {
    entry();
  } catch (const ProgramExit& e) {
    code = e.code;
  } catch (...) {
    g_running = false;
    throw;
  }
  g_running = false;
  VgaPresentFinal();
  return code;
}

uint64_t FrameCount() { return g_frames; }

bool ProgramRunning() { return g_running; }

}  // namespace pc
