// The interrupt controller: fully nested priorities, non-specific and specific EOI, mask.
#include "pc/pic.h"

#include "pc/bus.h"
#include "pc/cpu.h"
#include "pc/pic_delivery.h"

namespace pc {
namespace {

constexpr uint16_t kCommandPort = 0x20;  // ICW1, OCW2, OCW3; reads IRR or ISR
constexpr uint16_t kDataPort = 0x21;     // ICW2..4 during initialisation, else the mask

// OCW2 (port 20h, bits 4..3 = 00): bit 5 EOI, bit 6 specific level in bits 2..0.
constexpr uint8_t kOcw2Eoi = 0x20;
constexpr uint8_t kOcw2Specific = 0x40;
// OCW3 (bits 4..3 = 01): bits 1..0 = 10 read IRR, 11 read ISR.
constexpr uint8_t kOcw3 = 0x08;
// ICW1 (bit 4 set): bit 0 ICW4 follows, bit 1 single (no ICW3).
constexpr uint8_t kIcw1 = 0x10;

struct Pic {
  uint8_t irr = 0, isr = 0, imr = 0xFC;
  uint8_t vector_base = 0x08;
  bool read_isr = false;
  // Initialisation: how many ICWs are still expected on the data port, and which.
  uint8_t init_step = 0;  // 0 = not initialising, 2 = expect ICW2, 3 = ICW3, 4 = ICW4
  bool icw3_needed = false, icw4_needed = false;
};
Pic g_pic;

// The highest-priority request that may interrupt now, or -1.
int Pick() {
  uint8_t ready = g_pic.irr & static_cast<uint8_t>(~g_pic.imr);
  if (!ready) return -1;
  int irq = __builtin_ctz(ready);
  if (g_pic.isr) {
    int busy = __builtin_ctz(g_pic.isr);
    if (irq >= busy) return -1;  // equal or lower priority waits for the EOI
  }
  return irq;
}

void NextInitStep() {
  if (g_pic.init_step == 2) {
    g_pic.init_step = g_pic.icw3_needed ? 3 : (g_pic.icw4_needed ? 4 : 0);
  } else if (g_pic.init_step == 3) {
    g_pic.init_step = g_pic.icw4_needed ? 4 : 0;
  } else {
    g_pic.init_step = 0;
  }
}

uint8_t PicIn(void*, uint16_t port) {
  if (port == kDataPort) return g_pic.imr;
  return g_pic.read_isr ? g_pic.isr : g_pic.irr;
}

void PicOut(void*, uint16_t port, uint8_t v) {
  if (port == kDataPort) {
    if (g_pic.init_step == 2) {
      g_pic.vector_base = v & 0xF8;
      NextInitStep();
    } else if (g_pic.init_step != 0) {
      NextInitStep();  // ICW3 (cascade wiring) and ICW4 (mode) change nothing here
    } else {
      g_pic.imr = v;
      PicDeliverPending();  // an unmasked request that was latched is taken now
    }
    return;
  }
  if (v & kIcw1) {
    g_pic.irr = g_pic.isr = 0;
    g_pic.imr = 0;
    g_pic.read_isr = false;
    g_pic.icw3_needed = (v & 0x02) == 0;
    g_pic.icw4_needed = (v & 0x01) != 0;
    g_pic.init_step = 2;
    return;
  }
  if (v & kOcw3) {
    if ((v & 0x02) != 0) g_pic.read_isr = (v & 0x01) != 0;
    return;
  }
  if (v & kOcw2Eoi) {
    if (v & kOcw2Specific) {
      g_pic.isr &= static_cast<uint8_t>(~(1u << (v & 7)));
    } else if (g_pic.isr) {
      g_pic.isr &= static_cast<uint8_t>(g_pic.isr - 1);  // clears the highest priority
    }
    PicDeliverPending();
  }
  // Rotation and priority commands are not used on this machine and change nothing.
}

const PortDevice kPicDevice{nullptr, PicIn, PicOut, nullptr, nullptr};

}  // namespace

void PicPowerOn() {
  g_pic = Pic{};
  MapPorts(kCommandPort, kDataPort, &kPicDevice);
}

void PicPowerOff() {
  UnmapPorts(kCommandPort, kDataPort);
  g_pic = Pic{};
}

void PicRaise(uint8_t irq) {
  g_pic.irr |= static_cast<uint8_t>(1u << (irq & 7));
  PicDeliverPending();
}

void PicLower(uint8_t irq) { g_pic.irr &= static_cast<uint8_t>(~(1u << (irq & 7))); }

void PicDeliverPending() {
  while (InterruptsEnabled()) {
    int irq = Pick();
    if (irq < 0) return;
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    g_pic.irr &= static_cast<uint8_t>(~bit);
    g_pic.isr |= bit;
    CallInterruptHandler(GetIntVec(static_cast<uint8_t>(g_pic.vector_base + irq)));
  }
}

uint8_t PicRequests() { return g_pic.irr; }
uint8_t PicInService() { return g_pic.isr; }
uint8_t PicMask() { return g_pic.imr; }

}  // namespace pc
