// Intro: the start-up checks: memory for the star's buffers, a VGA display, an 80386.
#include <string>

#include "intro/intro.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/runtime.h"

bool HasVga() {
  Registers r;
  r.ax = 0x1A00;  // display combination code
  r.bx = 0;
  Int10(r);
  return r.BL() >= 0x07 && r.BL() <= 0x0C;
}

bool Is386() {
  const uint16_t saved = ReadFlags();
  bool result = true;
  WriteFlags(saved & 0x00FF);
  if ((ReadFlags() & 0xF000) == 0xF000) {
    result = false;  // bits 12..15 stuck at 1: 8086/8088
  } else {
    WriteFlags(static_cast<uint16_t>((saved & 0x00FF) | 0xF000));
    if ((ReadFlags() & 0xF000) == 0) result = false;  // stuck at 0: 80286 in real mode
  }
  // Restored on every path, so a refused machine is left with its interrupt flag intact.
  WriteFlags(saved);
  return result;
}

void CheckSystem() {
  const uint32_t largest = MaxAvail();
  if (largest < kStarBufferBytes) {
    ConsoleWriteLn("Sorry dewd... You need more memory to run this dump!");
    ConsoleWriteLn("About " + std::to_string(kStarBufferBytes - largest) + " bytes more needed.");
    Halt(0);
  }
  if (!HasVga()) {
    ConsoleWriteLn("Sorry dewd... You need a VGA-card to run this dump!");
    Halt(0);
  }
  if (!Is386()) {
    ConsoleWriteLn("Sorry dewd... You need a 386-processor to run this dump!");
    Halt(0);
  }
  AllocateStar();
}
