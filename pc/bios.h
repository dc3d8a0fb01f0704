// The video BIOS, interrupt 10h.
#pragma once
#include <cstdint>

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint8_t AH() const { return ax >> 8; }
  uint8_t AL() const { return ax & 0xFF; }
  uint8_t BH() const { return bx >> 8; }
  uint8_t BL() const { return bx & 0xFF; }
  uint8_t CH() const { return cx >> 8; }
  uint8_t CL() const { return cx & 0xFF; }
  uint8_t DH() const { return dx >> 8; }
  uint8_t DL() const { return dx & 0xFF; }
};

// Supported: AX=0013h and AX=0003h (set mode; mode 3 clears text memory to blanks on
// attribute 7), AX=1A00h (display combination: BL=08h with a display, else BX untouched),
// AH=01h (cursor shape CH..CL, CH bit 5 hides the cursor), AH=02h (cursor position
// DH row, DL column, page BH), AH=03h (read cursor: DH, DL, CX), AH=0Fh (current mode in AL).
void Int10(Registers& r);
