// The display memories at their real-mode segments.
#pragma once
#include <cstdint>

namespace pc {
constexpr uint32_t kGraphicsMemoryBytes = 65536;  // segment A000h
constexpr uint32_t kTextMemoryBytes = 32768;      // segment B800h
}  // namespace pc

uint8_t* GraphicsMemory();  // A000:0000
uint8_t* TextMemory();      // B800:0000, cells of (character, attribute)
