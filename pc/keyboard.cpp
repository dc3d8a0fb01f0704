// The keyboard controller: the latest scan code on port 60h and its IRQ.
#include "pc/keyboard.h"

#include "pc/bus.h"
#include "pc/pic.h"

namespace pc {
namespace {

constexpr uint16_t kDataPort = 0x60;
constexpr uint16_t kStatusPort = 0x64;
constexpr uint8_t kStatusOutputFull = 0x01;  // 64h bit 0: a byte waits in 60h
constexpr uint8_t kStatusSystem = 0x04;      // 64h bit 2: self-test passed
constexpr uint8_t kKeyboardIrq = 1;

uint8_t g_data = 0;
bool g_full = false;

uint8_t KbdIn(void*, uint16_t port) {
  if (port == kDataPort) {
    // The code stays readable: every read returns the latest code until the next one.
    g_full = false;
    return g_data;
  }
  return static_cast<uint8_t>(kStatusSystem | (g_full ? kStatusOutputFull : 0));
}

void KbdOut(void*, uint16_t, uint8_t) {}  // commands to the controller change nothing here

const PortDevice kKeyboardDevice{nullptr, KbdIn, KbdOut, nullptr, nullptr};

}  // namespace

void KeyboardReset() {
  g_data = 0;
  g_full = false;
  MapPorts(kDataPort, kDataPort, &kKeyboardDevice);
  MapPorts(kStatusPort, kStatusPort, &kKeyboardDevice);
}

void KeyboardPowerOff() {
  UnmapPorts(kDataPort, kDataPort);
  UnmapPorts(kStatusPort, kStatusPort);
}

void KeyboardReceive(uint8_t scan_code) {
  g_data = scan_code;
  g_full = true;
  PicRaise(kKeyboardIrq);
}

}  // namespace pc
