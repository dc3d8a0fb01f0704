// Layout of the patchable record that holds the tail's positions in the program file.
#pragma once
#include <cstdint>

// 16 marker bytes, then the two little-endian 32-bit positions.
struct ProgramTailRecord {
  char marker[16];
  uint32_t module_offset;
  uint32_t star_offset;
};
static_assert(sizeof(ProgramTailRecord) == 24);

extern ProgramTailRecord ProgramTail;
