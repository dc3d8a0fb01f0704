// PNG frames and the capture folder of snowstar-capture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace capture {

// 0xRRGGBB pixels as an 8-bit RGB PNG, written beside path and renamed into place, so a
// failed write (a full disk) leaves no half file. False with a message in error.
bool SavePng(const std::string& path, const std::vector<uint32_t>& rgb, int width, int height,
             std::string& error);

// Creates the folder if needed and removes what an earlier capture wrote there (its
// frame-NNNNN.png files and show.wav), so that two shows never mix. Says on stderr what it
// removed. False with a message in error when the folder cannot be made or cleared.
bool PrepareFolder(const std::string& dir, std::string& error);

}  // namespace capture
