// TextPan: the CRT controller's start address and preset row scan for a scan-line offset.
#include "gfx/textpan.h"

#include "gfx/vga.h"
#include "pc/bus.h"

void SetTextPan(int32_t p) {
  if (p < 0) return;
  // The start address is the low 16 bits of (p / 16) * 80, formed in unsigned 32-bit
  // arithmetic so that no argument overflows.
  const uint16_t s = static_cast<uint16_t>(static_cast<uint32_t>(p / 16) * 80u);
  Out8(kCrtcIndex, kCrtcStartHigh);
  Out8(kCrtcData, static_cast<uint8_t>(s >> 8));
  Out8(kCrtcIndex, kCrtcStartLow);
  Out8(kCrtcData, static_cast<uint8_t>(s & 0xFF));
  while ((In8(kInputStatus) & kRetraceBit) == 0) {
  }
  Out8(kCrtcIndex, kCrtcPresetRowScan);
  const uint8_t v = In8(kCrtcData);
  Out8(kCrtcData, static_cast<uint8_t>((v & 0xE0) | (p % 16)));
}
