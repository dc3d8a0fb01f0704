// The program file's tail: the patchable record that holds the positions of the module
// and the star object in the program file. The tail tool writes them; the loaders read them.
#pragma once
#include <cstddef>
#include <cstdint>

// The record's marker: 16 bytes, no terminating zero in the record.
inline constexpr char kProgramTailMarker[] = "SNOWSTAR-TAIL-V1";
constexpr size_t kProgramTailMarkerBytes = sizeof kProgramTailMarker - 1;

// The marker, then the two little-endian 32-bit positions.
struct ProgramTailRecord {
  char marker[kProgramTailMarkerBytes];
  uint32_t module_offset;
  uint32_t star_offset;
};
static_assert(sizeof(ProgramTailRecord) == 24);
static_assert(offsetof(ProgramTailRecord, module_offset) == kProgramTailMarkerBytes);
static_assert(offsetof(ProgramTailRecord, star_offset) == kProgramTailMarkerBytes + 4);

extern ProgramTailRecord ProgramTail;

// Where the module starts in the program file; patched into the linked program.
extern uint32_t& ModuleOffset;
// Where the star object starts in the program file; patched likewise.
extern uint32_t& StarOffset;
