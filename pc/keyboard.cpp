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
// The keyboard's own buffer of 16 codes. A code that finds it full is lost; the first
// one lost puts the keyboard's overrun code behind the 16, and the codes after it are
// lost without one until the overrun code has been sent (while it waits it counts among
// the 16).
constexpr size_t kQueueBytes = 16;
constexpr size_t kQueueSlots = kQueueBytes + 1;  // the codes and an overrun code
constexpr uint8_t kOverrunCode = 0xFF;

struct Controller {
  uint8_t data = 0;   // what 60h reads: the last byte received
  bool full = false;  // the output buffer holds a byte not yet read
  uint8_t queue[kQueueSlots] = {};
  size_t head = 0;
  size_t count = 0;
  bool overrun_queued = false;         // an overrun code waits in the queue
  size_t overrun_behind = 0;           // how many codes leave the queue before it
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
      // IRQ 1 is the output-buffer-full line: a request not yet taken (IRQ 1 masked or
      // interrupts off) is withdrawn, so no handler runs later for a byte already read.
      PicLower(kKeyboardIrq);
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
  g_kbd.head = (g_kbd.head + 1) % kQueueSlots;
  --g_kbd.count;
  if (g_kbd.overrun_queued && g_kbd.overrun_behind-- == 0) g_kbd.overrun_queued = false;
  Deliver(code);
}

}  // namespace

void KeyboardPowerOn() {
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
  if (g_kbd.count >= kQueueBytes) {
    if (g_kbd.overrun_queued) return;  // lost without a trace: the overrun is reported
    scan_code = kOverrunCode;
    g_kbd.overrun_queued = true;
    g_kbd.overrun_behind = g_kbd.count;
  }
  g_kbd.queue[(g_kbd.head + g_kbd.count) % kQueueSlots] = scan_code;
  ++g_kbd.count;
  if (idle) g_kbd.next_arrival = ready;
}

}  // namespace pc
