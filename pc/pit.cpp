// Timer channel 0: mode byte, counter loading, count latch, IRQ 0 at exact clock counts.
#include "pc/pit.h"

#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/pic.h"

namespace pc {
namespace {

constexpr uint16_t kChannel0Port = 0x40;
constexpr uint16_t kModePort = 0x43;

// Mode byte (43h): bits 7..6 channel (3 = read-back), bits 5..4 access
// (0 latch the count, 1 low byte, 2 high byte, 3 low then high), bits 3..1 mode, bit 0 BCD.
enum Access : uint8_t { kLatch = 0, kLowOnly = 1, kHighOnly = 2, kLowHigh = 3 };

struct Channel {
  uint8_t access = kLowHigh;
  uint8_t mode = 3;
  uint32_t divisor = 65536;  // the loaded count; a written 0 means 65536
  uint64_t start = 0;        // the instant the count was loaded
  bool running = true;
  bool fired_once = false;  // one-shot modes: the single edge has happened
  // Counter loading in low-then-high access: the low byte waits for the high one.
  bool write_high_next = false;
  uint8_t pending_low = 0;
  // Reading: a latched count and which byte comes next.
  bool latched = false;
  uint16_t latch = 0;
  bool read_high_next = false;
  // The periodic output's edge last asked for (0: none yet since the count or mode
  // changed), so the clock's frequent asks need no division.
  uint64_t edge = 0;
};
Channel g_ch;

bool Periodic() { return (g_ch.mode & 3) == 2 || (g_ch.mode & 3) == 3; }  // modes 2, 3, 6, 7

// Modes 2 and 3 raise IRQ 0 (the output's rising edge) every divisor units after the
// load; modes 0 and 4 once, divisor units after the load; modes 1 and 5 need a gate
// trigger, which channel 0 (gate tied high) never gets.
uint64_t NextDue(void*, uint64_t after) {
  if (!g_ch.running) return UINT64_MAX;
  const uint64_t d = g_ch.divisor;
  if (Periodic()) {
    if (after < g_ch.start) return g_ch.start + d;
    // Edges lie at start + k * d, k >= 1: the next one after `after` is the known edge
    // or the one following it when `after` lies within a period of it.
    const uint64_t e = g_ch.edge;
    if (e != 0 && after < e && after >= e - d) return e;
    if (e != 0 && after >= e && after < e + d) return g_ch.edge = e + d;
    return g_ch.edge = g_ch.start + ((after - g_ch.start) / d + 1) * d;
  }
  if (g_ch.mode == 0 || g_ch.mode == 4) {
    uint64_t due = g_ch.start + d;
    return (!g_ch.fired_once && due > after) ? due : UINT64_MAX;
  }
  return UINT64_MAX;
}

void Fire(void*, uint64_t) {
  if (!Periodic()) g_ch.fired_once = true;
  PicRaise(0);
}

const TimedSource kPitSource{nullptr, NextDue, Fire};

void Load(uint32_t count) {
  g_ch.divisor = count == 0 ? 65536 : count;
  g_ch.start = Now();  // the period restarts from the write
  g_ch.running = true;
  g_ch.fired_once = false;
  g_ch.edge = 0;
}

// The count as the counter holds it now (counting down from the divisor once per unit).
uint16_t CurrentCount() {
  if (!g_ch.running) return static_cast<uint16_t>(g_ch.divisor);
  const uint64_t elapsed = Now() - g_ch.start;
  const uint64_t d = g_ch.divisor;
  const uint64_t left = Periodic() ? d - elapsed % d : (elapsed < d ? d - elapsed : 0);
  return static_cast<uint16_t>(left);  // 65536 reads as 0, as on the chip
}

uint8_t PitIn(void*, uint16_t port) {
  if (port != kChannel0Port) return 0xFF;  // channels 1 and 2 are not modelled
  const uint16_t count = g_ch.latched ? g_ch.latch : CurrentCount();
  uint8_t v;
  switch (g_ch.access) {
    case kLowOnly:
      v = count & 0xFF;
      g_ch.latched = false;
      break;
    case kHighOnly:
      v = count >> 8;
      g_ch.latched = false;
      break;
    default:
      if (g_ch.read_high_next) {
        v = count >> 8;
        g_ch.latched = false;
      } else {
        v = count & 0xFF;
      }
      g_ch.read_high_next = !g_ch.read_high_next;
      break;
  }
  return v;
}

void PitOut(void*, uint16_t port, uint8_t v) {
  if (port == kModePort) {
    if ((v >> 6) != 0) return;  // only channel 0 is modelled
    const uint8_t access = (v >> 4) & 3;
    if (access == kLatch) {
      if (!g_ch.latched) {
        g_ch.latch = CurrentCount();
        g_ch.latched = true;
        g_ch.read_high_next = false;
      }
      return;
    }
    // A mode byte stops the counter until its new count is written.
    g_ch.access = access;
    g_ch.mode = (v >> 1) & 7;
    g_ch.running = false;
    g_ch.edge = 0;
    g_ch.write_high_next = false;
    g_ch.read_high_next = false;
    g_ch.latched = false;
    return;
  }
  if (port != kChannel0Port) return;
  switch (g_ch.access) {
    case kLowOnly: Load(v); break;
    case kHighOnly: Load(static_cast<uint32_t>(v) << 8); break;
    default:
      if (!g_ch.write_high_next) {
        g_ch.pending_low = v;
        g_ch.write_high_next = true;
      } else {
        g_ch.write_high_next = false;
        Load(g_ch.pending_low | (static_cast<uint32_t>(v) << 8));
      }
      break;
  }
}

const PortDevice kPitDevice{nullptr, PitIn, PitOut, nullptr, nullptr};

}  // namespace

void PitPowerOn() {
  g_ch = Channel{};
  MapPorts(kChannel0Port, kModePort, &kPitDevice);
  AddTimedSource(&kPitSource);
}

void PitPowerOff() {
  RemoveTimedSource(&kPitSource);
  UnmapPorts(kChannel0Port, kModePort);
}

uint32_t PitDivisor() { return g_ch.divisor; }
bool PitRunning() { return g_ch.running; }

}  // namespace pc
