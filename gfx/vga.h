// Vga: mode 13h, the off-screen drawing page, pixels, lines, images, the palette and fades.
#pragma once
#include <cstdint>

constexpr uint16_t kPageBytes = 64000;  // 320 x 200, one palette index per byte
constexpr int16_t kScreenWidth = 320;
constexpr int16_t kScreenHeight = 200;

// VGA ports used by this module.
constexpr uint16_t kSeqIndexPort = 0x3C4;  // sequencer index/data (16-bit write: data << 8 | index)
constexpr uint16_t kDacReadIndex = 0x3C7;  // DAC read index
constexpr uint16_t kDacWriteIndex = 0x3C8;  // DAC write index
constexpr uint16_t kDacData = 0x3C9;        // DAC data: red, green, blue in turn
constexpr uint16_t kInputStatus = 0x3DA;    // input status 1; bit 3 = vertical retrace
constexpr uint8_t kRetraceBit = 0x08;
constexpr uint16_t kPicMaskPort = 0x21;  // interrupt controller mask; bit 1 = IRQ 1 (keyboard)
constexpr uint16_t kMapMaskAllPlanes = 0x0F02;  // map mask register (2) := 0Fh, all planes

// The off-screen page (64000 bytes, from InitPage on) and the drawing-target flag.
extern uint8_t* Page;
extern uint8_t DrawToPage;

// The current drawing target: the page when DrawToPage is set, otherwise the screen.
uint8_t* PageSeg();

void SetMode13();
void InitPage();
void ShowPage();
void ClearPage();
void ClearPageTop();
void WaitRetrace();
// Offset y*320 + x in 16 bits, no clipping: x past a row's end lands in the next row.
void PutPixel(int16_t x, int16_t y, uint8_t colour);
uint8_t GetPixel(int16_t x, int16_t y);
void KeyboardIrqOff();
void KeyboardIrqOn();

void HLine(int16_t x1, int16_t x2, int16_t y, uint8_t colour);
void VLine(int16_t x, int16_t y1, int16_t y2, uint8_t colour);
void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void PutImage(const uint8_t* image, int16_t x, int16_t y, int16_t w, int16_t h);

void SetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void GetColor(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
void SetPalette(const uint8_t* palette);
void FadeOut();

// Resets the module's state (no page, drawing to the screen), so a test starts clean.
// Does not free an earlier page: the heap belongs to the machine and is reset with it.
void VgaInit();

// Byte access at a 16-bit target offset. Offsets 64000..65535 lie outside the page and
// are not drawable: reads give 0 and writes are dropped, so nothing outside the
// 64000-byte page allocation is ever touched.
inline uint8_t TargetRead(const uint8_t* target, uint16_t offset) {
  return offset < kPageBytes ? target[offset] : 0;
}
inline void TargetWrite(uint8_t* target, uint16_t offset, uint8_t value) {
  if (offset < kPageBytes) target[offset] = value;
}
// The pixel offset of (x, y), wrapping in 16 bits as the real-mode addressing does.
inline uint16_t PixelOffset(int16_t x, int16_t y) {
  return static_cast<uint16_t>(static_cast<uint16_t>(y) * 320u + static_cast<uint16_t>(x));
}
