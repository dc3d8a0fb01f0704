// TextPan: sliding the text screen with the CRT controller, and the end screen.
#pragma once
#include <cstdint>

constexpr uint16_t kCrtcIndex = 0x3D4;
constexpr uint16_t kCrtcData = 0x3D5;
constexpr uint8_t kCrtcStartHigh = 0x0C;      // start address bits 8..15
constexpr uint8_t kCrtcStartLow = 0x0D;       // start address bits 0..7
constexpr uint8_t kCrtcPresetRowScan = 0x08;  // bits 0..4 preset row scan, 5..7 kept

// Shows text memory from scan line p (16 scan lines a text row); negative p: nothing.
void SetTextPan(int32_t p);
// An 80x25 text screen: character and attribute byte of each cell, row after row.
constexpr uint16_t kTextScreenBytes = 80 * 25 * 2;
// Text mode, the screen slid into view, cursor on line 8, keyboard on, exit code 0.
[[noreturn]] void ShowEndScreen(const uint8_t (&screen)[kTextScreenBytes]);
