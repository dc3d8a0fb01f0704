// The keyboard controller: the output buffer behind port 60h, the keyboard's queue
// behind it, and IRQ 1.
#include "pc/keyboard.h"

#include <cstddef>

#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/pic.h"

namespace pc {
namespace {

constexpr uint16_t kDataPort = 0x60;
constexpr uint16_t kStatusPort = 0x64;
constexpr uint8_t kStatusOutputFull = 0x01;  // 64h bit 0: a byte waits in 60h
constexpr uint8_t kStatusSystem = 0x04;      // 64h bit 2: self-test passed
constexpr uint8_t kKeyboardIrq = 1;
// The keyboard sends its next byte about 1 ms after the controller's buffer was read
// (the serial transfer of one byte).
constexpr uint64_t kByteDelay = kClockHz / 1000;
// The keyboard's own buffer; a code that finds it full is lost (an overrun).
constexpr size_t kQueueBytes = 16;

struct Controller {
  uint8_t data = 0;   // what 60h reads: the last byte received
  bool full = false;  // the output buffer holds a byte not yet read
  uint8_t queue[kQueueBytes] = {};
  size_t head = 0;
  size_t count = 0;
  uint64_t next_arrival = UINT64_MAX;  // when the queue's head reaches the buffer
  bool was_read = false;               // the buffer has been emptied by a read, at read_at
  uint64_t read_at = 0;
};
Controller g_kbd;
TimedSource g_source;

void Deliver(uint8_t code) {
  g_kbd.data = code;
  g_kbd.full = true;
  PicRaise(kKeyboardIrq);
}

uint8_t KbdIn(void*, uint16_t port) {
  if (port == kDataPort) {
    // Reading empties the buffer; the byte stays readable until the next one arrives,
    // which the keyboard sends a moment later if it has one.
    if (g_kbd.full) {
      g_kbd.full = false;
      g_kbd.was_read = true;
      g_kbd.read_at = Now();
      if (g_kbd.count > 0) g_kbd.next_arrival = Now() + kByteDelay;
    }
    return g_kbd.data;
  }
  return static_cast<uint8_t>(kStatusSystem | (g_kbd.full ? kStatusOutputFull : 0));
}

void KbdOut(void*, uint16_t, uint8_t) {}  // commands to the controller change nothing here

const PortDevice kKeyboardDevice{nullptr, KbdIn, KbdOut, nullptr, nullptr};

uint64_t ArrivalDue(void*, uint64_t after) {
  return g_kbd.next_arrival > after ? g_kbd.next_arrival : UINT64_MAX;
}

void Arrive(void*, uint64_t) {
  g_kbd.next_arrival = UINT64_MAX;
  if (g_kbd.count == 0) return;
  const uint8_t code = g_kbd.queue[g_kbd.head];
  g_kbd.head = (g_kbd.head + 1) % kQueueBytes;
  --g_kbd.count;
  Deliver(code);
}

}  // namespace

void KeyboardReset() {
  g_kbd = Controller{};
  MapPorts(kDataPort, kDataPort, &kKeyboardDevice);
  MapPorts(kStatusPort, kStatusPort, &kKeyboardDevice);
  g_source = TimedSource{nullptr, ArrivalDue, Arrive};
  AddTimedSource(&g_source);
}

void KeyboardPowerOff() {
  RemoveTimedSource(&g_source);
  UnmapPorts(kDataPort, kDataPort);
  UnmapPorts(kStatusPort, kStatusPort);
}

void KeyboardReceive(uint8_t scan_code) {
  // An empty controller with nothing on the way takes the byte at once, or 1 ms after
  // the read that emptied it if that was more recent; otherwise the byte waits in the
  // keyboard until the bytes before it have been read.
  const bool idle = !g_kbd.full && g_kbd.count == 0 && g_kbd.next_arrival == UINT64_MAX;
  const uint64_t ready = g_kbd.was_read ? g_kbd.read_at + kByteDelay : 0;
  if (idle && Now() >= ready) {
    Deliver(scan_code);
    return;
  }
  if (g_kbd.count == kQueueBytes) return;
  g_kbd.queue[(g_kbd.head + g_kbd.count) % kQueueBytes] = scan_code;
  ++g_kbd.count;
  if (idle) g_kbd.next_arrival = ready;
}

}  // namespace pc
