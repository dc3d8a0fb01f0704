// Frame lines: picture and sound CRCs in the one form every host and tool prints.
#include "host/common/show_crc.h"

#include <cstdio>

#include "host/common/crc32.h"

namespace host {

uint32_t PictureCrc(const std::vector<uint32_t>& rgb) {
  uint8_t row[3 * 720];  // the widest picture's row
  constexpr size_t kRowPixels = sizeof row / 3;
  uint32_t crc = 0;
  for (size_t i = 0; i < rgb.size(); i += kRowPixels) {
    const size_t n = rgb.size() - i < kRowPixels ? rgb.size() - i : kRowPixels;
    for (size_t k = 0; k < n; ++k) {
      const uint32_t p = rgb[i + k];
      row[3 * k] = uint8_t(p >> 16);
      row[3 * k + 1] = uint8_t(p >> 8);
      row[3 * k + 2] = uint8_t(p);
    }
    crc = Crc32(crc, row, 3 * n);
  }
  return crc;
}

void ShowCrc::AddAudio(const int16_t* stereo, size_t frames) {
  bytes_.resize(frames * 4);
  for (size_t i = 0; i < frames * 2; ++i) {
    const auto v = static_cast<uint16_t>(stereo[i]);
    bytes_[2 * i] = uint8_t(v);
    bytes_[2 * i + 1] = uint8_t(v >> 8);
  }
  sound_ = Crc32(sound_, bytes_.data(), bytes_.size());
}

std::string ShowCrc::Line(uint64_t frame, uint32_t picture) const {
  char line[80];
  std::snprintf(line, sizeof line, "frame %llu picture %08x sound %08x",
                static_cast<unsigned long long>(frame), picture, sound_);
  return line;
}

}  // namespace host
