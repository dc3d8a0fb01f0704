// The CRC-32 of our own against zlib's, and the frame line built on it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "host/common/crc32.h"
#include "host/common/show_crc.h"

namespace {

uint32_t Zlib(const std::vector<uint8_t>& d) {
  return uint32_t(crc32(crc32(0, nullptr, 0), d.data(), uInt(d.size())));
}

TEST(Crc32, EqualsZlibOnAnyLengthAndWhenChained) {
  std::mt19937 rng(7);
  for (size_t n :
       {size_t(0), size_t(1), size_t(3), size_t(255), size_t(4096), size_t(64000 * 3 + 7)}) {
    std::vector<uint8_t> d(n);
    for (auto& b : d) b = uint8_t(rng());
    EXPECT_EQ(host::Crc32(0, d.data(), n), Zlib(d)) << n << " bytes";
    const size_t cut = n / 3;
    EXPECT_EQ(host::Crc32(host::Crc32(0, d.data(), cut), d.data() + cut, n - cut), Zlib(d)) << n;
  }
}

TEST(ShowCrc, PictureIsRgbRowsAndSoundIsLittleEndianStereo) {
  std::vector<uint32_t> rgb(720 * 400);
  std::mt19937 rng(3);
  for (auto& p : rgb) p = rng() & 0xFFFFFF;
  std::vector<uint8_t> bytes;
  for (uint32_t p : rgb) bytes.insert(bytes.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
  EXPECT_EQ(host::PictureCrc(rgb), Zlib(bytes));

  const std::vector<int16_t> a = {1, -1, 32767, -32768}, b = {0x1234, -2};
  host::ShowCrc crc;
  crc.AddAudio(a.data(), 2);
  crc.AddAudio(b.data(), 1);
  const std::vector<uint8_t> le = {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F,
                                   0x00, 0x80, 0x34, 0x12, 0xFE, 0xFF};
  EXPECT_EQ(crc.sound(), Zlib(le));

  char want[80];
  std::snprintf(want, sizeof want, "frame 331 picture %08x sound %08x", 0xABCDEFu, Zlib(le));
  EXPECT_EQ(crc.Line(331, 0xABCDEF), want);
}

}  // namespace
