// Appending the module, the star object and a trailing text to the linked program, and
// patching their positions into the program's tail record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "player/program_tail.h"

namespace tail {

// The program's tail record, as the program declares it.
inline constexpr const char* kMarker = kProgramTailMarker;
constexpr size_t kMarkerSize = kProgramTailMarkerBytes;
constexpr size_t kModuleOffsetAt = offsetof(ProgramTailRecord, module_offset);
constexpr size_t kStarOffsetAt = offsetof(ProgramTailRecord, star_offset);
constexpr size_t kRecordSize = sizeof(ProgramTailRecord);

struct Layout {
  uint32_t module_offset = 0;  // = length of the linked program
  uint32_t star_offset = 0;    // = module_offset + module length
  uint32_t text_offset = 0;    // = star_offset + star object length
  uint32_t total_size = 0;
};

// Builds the program file from the linked program's bytes and the three parts. A program
// that already carries a tail (its record holds a module offset) is first cut back to the
// linked part, so running the tool again gives the same file. False with a message when the
// program's marker is missing or not unique, or a part is unfit.
bool BuildProgramFile(const std::vector<uint8_t>& program, const std::vector<uint8_t>& module,
                      const std::vector<uint8_t>& star, const std::vector<uint8_t>& text,
                      std::vector<uint8_t>& out, Layout& layout, std::string& error);

// Does the same on files: reads them, builds the result beside the program and renames it
// over the program, so the program is either the old file or the whole new one.
bool AppendTail(const std::string& program_path, const std::string& module_path,
                const std::string& star_path, const std::string& text_path, Layout& layout,
                std::string& error);

}  // namespace tail
