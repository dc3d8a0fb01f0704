// Reading the console font's file: the one place the PC touches a compressed file.
#pragma once
#include <cstddef>
#include <string>

namespace pc {

constexpr size_t kMaxFontFileBytes = 1 << 20;  // no font is this large

// Reads the whole file at path into data (at most about kMaxFontFileBytes); false if it
// cannot be opened or read. The desktop builds read gzip-compressed or plain files; a
// build without zlib links its own reader of plain files instead.
bool ReadFontFile(const std::string& path, std::string& data);

}  // namespace pc
