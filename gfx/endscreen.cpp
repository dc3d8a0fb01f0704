// TextPan: the end screen: text mode, the stored screen slid into view, and the exit.
#include <cstring>

#include "gfx/textpan.h"
#include "gfx/vga.h"
#include "pc/bios.h"
#include "pc/bus.h"
#include "pc/memory.h"
#include "pc/runtime.h"

void ShowEndScreen(const uint8_t (&screen)[kTextScreenBytes]) {
  Registers r;
  r.ax = 0x0003;  // 80x25 colour text mode
  Int10(r);
  r = Registers{};
  r.ax = 0x0100;  // cursor shape: start line bit 5 set hides the cursor
  r.cx = 0x2000;
  Int10(r);
  SetTextPan(1920);  // 120 rows down, far below the area about to be filled
  std::memcpy(TextMemory(), screen, sizeof screen);
  int32_t p = 128;
  do {
    while ((In8(kInputStatus) & kRetraceBit) != 0) {
    }
    SetTextPan(p);
    p -= 3;
  } while (p >= 0);
  SetTextPan(0);
  GotoXY(1, 8);
  r = Registers{};
  r.ax = 0x0100;  // cursor shape: scan lines 13 to 15
  r.cx = 0x0D0F;
  Int10(r);
  TextAttr = 7;
  KeyboardIrqOn();
  Halt(0);
}
