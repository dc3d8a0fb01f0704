// Vga: mode switch, off-screen page, page copy and clears, retrace wait, pixels, IRQ mask.
#include "gfx/vga.h"

#include <cstring>

#include "pc/bios.h"
#include "pc/bus.h"
#include "pc/memory.h"
#include "pc/runtime.h"

uint8_t* Page = nullptr;
uint8_t DrawToPage = 0;

void VgaInit() {
  Page = nullptr;
  DrawToPage = 0;
}

uint8_t* PageSeg() { return DrawToPage != 0 ? Page : GraphicsMemory(); }

void SetMode13() {
  Registers r;
  r.ax = 0x0013;
  Int10(r);
}

void InitPage() {
  Page = static_cast<uint8_t*>(GetMem(kPageBytes));
  std::memset(Page, 0, kPageBytes);
}

void ShowPage() { std::memcpy(GraphicsMemory(), Page, kPageBytes); }

void ClearPage() {
  Out16(kSeqIndexPort, kMapMaskAllPlanes);
  std::memset(PageSeg(), 0, kPageBytes);
}

void ClearPageTop() {
  Out16(kSeqIndexPort, kMapMaskAllPlanes);
  std::memset(Page, 0, 8191 * 4);  // rows 0..101 and x 0..123 of row 102
}

void WaitRetrace() {
  while ((In8(kInputStatus) & kRetraceBit) == 0) {
  }
  while ((In8(kInputStatus) & kRetraceBit) != 0) {
  }
}

void PutPixel(int16_t x, int16_t y, uint8_t colour) {
  TargetWrite(PageSeg(), PixelOffset(x, y), colour);
}

uint8_t GetPixel(int16_t x, int16_t y) { return TargetRead(PageSeg(), PixelOffset(x, y)); }

void KeyboardIrqOff() { Out8(kPicMaskPort, In8(kPicMaskPort) | 0x02); }

void KeyboardIrqOn() { Out8(kPicMaskPort, In8(kPicMaskPort) & 0xFD); }
