// PNG pictures through libpng into an output file that is renamed when complete.
#include "host/common/png_writer.h"

#include <png.h>

#include "host/common/output_file.h"

namespace host {
namespace {

void WriteToOutput(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<OutputFile*>(png_get_io_ptr(png));
  out->Write(data, length);  // a failure is seen at Commit
}

void NoFlush(png_structp) {}

}  // namespace

bool SavePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height,
             std::string& error, bool alpha) {
  if (pixels.size() < static_cast<size_t>(width) * height) {
    error = "no picture for " + path;
    return false;
  }
  OutputFile out;
  if (!out.Open(path, error)) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "PNG encoding failed for " + path;
    return false;  // out abandons the temporary file
  }
  png_set_write_fn(png, &out, WriteToOutput, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int channels = alpha ? 4 : 3;
  std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
  for (int y = 0; y < height; ++y) {
    const uint32_t* src = pixels.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      uint8_t* p = row.data() + static_cast<size_t>(x) * channels;
      p[0] = static_cast<uint8_t>(src[x] >> 16);
      p[1] = static_cast<uint8_t>(src[x] >> 8);
      p[2] = static_cast<uint8_t>(src[x]);
      if (alpha) p[3] = static_cast<uint8_t>(src[x] >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.Commit(error);
}

}  // namespace host
