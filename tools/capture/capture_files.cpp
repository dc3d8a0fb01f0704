// PNG frames through libpng, and the WAV file written field by field.
#include "capture_files.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

bool SavePng(const std::string& path, const std::vector<uint32_t>& rgb, int width, int height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "snowstar-capture: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::fprintf(stderr, "snowstar-capture: PNG encoding failed for %s\n", path.c_str());
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = rgb[static_cast<size_t>(y) * width + x];
      row[x * 3] = static_cast<uint8_t>(p >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  const bool ok = std::fclose(f) == 0;
  if (!ok) std::fprintf(stderr, "snowstar-capture: cannot finish %s\n", path.c_str());
  return ok;
}

bool SaveWav(const std::string& path, const std::vector<int16_t>& stereo, uint32_t rate_hz) {
  const uint32_t data_bytes = static_cast<uint32_t>(stereo.size() * 2);
  std::vector<uint8_t> h;
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  PutLe(h, 36 + data_bytes, 4);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(h, 16, 4);            // format chunk size
  PutLe(h, 1, 2);             // PCM
  PutLe(h, 2, 2);             // channels
  PutLe(h, rate_hz, 4);       // frames per second
  PutLe(h, rate_hz * 4, 4);   // bytes per second
  PutLe(h, 4, 2);             // bytes per frame
  PutLe(h, 16, 2);            // bits per sample
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  PutLe(h, data_bytes, 4);
  for (int16_t s : stereo) PutLe(h, static_cast<uint16_t>(s), 2);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "snowstar-capture: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
  return std::fclose(f) == 0 && ok;
}
