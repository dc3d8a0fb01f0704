// The line that identifies one frame of a run: its picture's CRC and the sound's so far.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {

// CRC-32 of a picture's RGB bytes, row by row, 3 bytes a pixel (0xRRGGBB pixels in).
uint32_t PictureCrc(const std::vector<uint32_t>& rgb);

// Follows a run's sound: the CRC-32 of the card's output from the start as 16-bit
// little-endian stereo, and the frame line that pairs it with a picture.
class ShowCrc {
 public:
  void AddAudio(const int16_t* stereo, size_t frames);
  uint32_t sound() const { return sound_; }
  // "frame N picture XXXXXXXX sound YYYYYYYY" (hex digits in lower case).
  std::string Line(uint64_t frame, uint32_t picture) const;

 private:
  uint32_t sound_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace host
