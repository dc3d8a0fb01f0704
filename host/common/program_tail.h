// Whether the program file still carries its tail (the module and the star object).
#pragma once
#include <cstdint>
#include <string>

namespace host {

// True when the file at path holds the star object whole at star_offset, after a module at
// module_offset. A copy that lost its tail (cut, or stripped: strip keeps only the
// program's sections) fails this.
bool ProgramTailIntact(const std::string& path, uint32_t module_offset, uint32_t star_offset);

// This process's own program file: /proc/self/exe, or on Windows the module's path.
std::string OwnProgramPath();

// The one line said when it is not.
extern const char kTailLostMessage[];

}  // namespace host
