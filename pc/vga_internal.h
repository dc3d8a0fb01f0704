// The VGA card's register state, shared by its port handlers and the video BIOS.
#pragma once
#include <cstdint>

namespace pc::vga {

constexpr int kSeqRegs = 5;
constexpr int kCrtcRegs = 25;
constexpr int kGraphicsRegs = 9;
constexpr int kAttrRegs = 21;
constexpr int kDacBytes = 768;

// CRTC register indices the card and the BIOS act on.
constexpr uint8_t kCrtcOverflow = 0x07;        // bit 4 stays writable under protection
constexpr uint8_t kCrtcPresetRowScan = 0x08;   // bits 0..4: first scan line of the top row
constexpr uint8_t kCrtcCursorStart = 0x0A;     // bits 0..4: first line; bit 5: cursor off
constexpr uint8_t kCrtcCursorEnd = 0x0B;       // bits 0..4: last line
constexpr uint8_t kCrtcStartHigh = 0x0C;       // start address, in character cells
constexpr uint8_t kCrtcStartLow = 0x0D;
constexpr uint8_t kCrtcCursorHigh = 0x0E;      // cursor address, in character cells
constexpr uint8_t kCrtcCursorLow = 0x0F;
constexpr uint8_t kCrtcRetraceEnd = 0x11;      // bit 7: registers 0..7 write-protected

struct Card {
  uint8_t dac[kDacBytes];    // 256 x (red, green, blue), 6 bits each
  uint8_t dac_write_index;   // entry written through 3C9h
  uint8_t dac_write_component;  // 0 red, 1 green, 2 blue
  uint8_t dac_read_index;    // entry read through 3C9h
  uint8_t dac_read_component;
  bool dac_reading;          // the last index set was the read index (3C7h)
  uint8_t pel_mask;
  uint8_t misc_output;
  uint8_t seq_index;
  uint8_t seq[kSeqRegs];
  uint8_t crtc_index;
  uint8_t crtc[kCrtcRegs];
  uint8_t graphics_index;
  uint8_t graphics[kGraphicsRegs];
  uint8_t attr_index;
  bool attr_expect_data;     // the attribute controller's index/data flip-flop
  uint8_t attr[kAttrRegs];
  bool graphics_mode;        // the display shows mode 13h (else 80x25 text)
};

Card& TheCard();

// After a mode set: the picture latches (start address, preset row scan) take the
// newly loaded register values at once.
void ResetLatches();

// The power-on state of the video BIOS: mode 3, cursor at 0,0 on every page.
void BiosPowerOn();

}  // namespace pc::vga
