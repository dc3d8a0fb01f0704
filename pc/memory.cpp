// The display memories: 64 KB of graphics memory at A000h and 32 KB of text memory at B800h.
#include "pc/memory.h"

namespace {
alignas(64) uint8_t g_graphics_memory[pc::kGraphicsMemoryBytes];
alignas(64) uint8_t g_text_memory[pc::kTextMemoryBytes];
}  // namespace

uint8_t* GraphicsMemory() { return g_graphics_memory; }
uint8_t* TextMemory() { return g_text_memory; }
