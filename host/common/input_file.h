// Input files read whole with a size cap: a directory, a device that never ends
// (/dev/zero) or a file beyond the cap gives a clear message instead of an exception or
// unbounded memory.
#pragma once
#include <cstdint>
#include <string>

namespace host {

// Reads the file at path into out, at most max_bytes. False with a message in error
// ("PATH: is a directory", "PATH: more than N bytes", "PATH: <system error>") when the
// path cannot be opened or read, names a directory, or holds more than max_bytes.
// Pipes and devices are read as a stream, up to the cap.
bool ReadInputFile(const std::string& path, uint64_t max_bytes, std::string& out,
                   std::string& error);

}  // namespace host
