// Error collection for the asset checkers: each message names the source file and line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace embed {

struct Diagnostics {
  std::vector<std::string> messages;

  // Records "file:line: what"; line 0 stands for the file as a whole ("file: what").
  void Error(const std::string& file, int line, const std::string& what);
  bool Ok() const { return messages.empty(); }
  // All messages, one a line.
  std::string Text() const;
};

// No source of the show's data comes near this size.
constexpr uint64_t kMaxSourceBytes = uint64_t{16} << 20;

// Reads a whole file of at most kMaxSourceBytes; records an error and returns false when
// it cannot be read, is a directory or is larger.
bool ReadTextFile(const std::string& path, std::string& out, Diagnostics& diag);

// Writes a whole file beside path and renames it over path, so a failed or interrupted
// run leaves no half-written file. On failure says why on stderr and returns false.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

// Splits text into lines (without their line breaks; a CR before the LF is dropped).
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace embed
