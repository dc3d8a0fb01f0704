// PNG frames through libpng into an output file that is renamed when complete, and the
// clearing of a re-used capture folder.
#include "capture_files.h"

#include <png.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "host/common/output_file.h"

namespace capture {
namespace {

void WriteToOutput(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<host::OutputFile*>(png_get_io_ptr(png));
  out->Write(data, length);  // a failure is seen at Commit
}

void NoFlush(png_structp) {}

// frame-NNNNN.png as this tool names its frames (five digits or more).
bool IsFrameName(const std::string& name) {
  constexpr size_t kPrefix = 6, kSuffix = 4;  // "frame-", ".png"
  if (name.size() < kPrefix + 5 + kSuffix) return false;
  if (name.compare(0, kPrefix, "frame-") != 0) return false;
  if (name.compare(name.size() - kSuffix, kSuffix, ".png") != 0) return false;
  for (size_t i = kPrefix; i < name.size() - kSuffix; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

bool SavePng(const std::string& path, const std::vector<uint32_t>& rgb, int width, int height,
             std::string& error) {
  host::OutputFile out;
  if (!out.Open(path, error)) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "PNG encoding failed for " + path;
    return false;  // out abandons the temporary file
  }
  png_set_write_fn(png, &out, WriteToOutput, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    const uint32_t* src = rgb.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<uint8_t>(src[x] >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.Commit(error);
}

bool PrepareFolder(const std::string& dir, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    error = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  if (!fs::is_directory(dir, ec)) {
    error = "--out " + dir + " is not a folder";
    return false;
  }
  uint64_t frames = 0;
  bool wav = false;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool ours = IsFrameName(name) || name == "show.wav";
    if (!ours || !it->is_regular_file(ec)) continue;
    if (!fs::remove(it->path(), ec)) break;
    if (name == "show.wav") {
      wav = true;
    } else {
      ++frames;
    }
  }
  if (ec) {
    error = "cannot clear the earlier capture in " + dir + ": " + ec.message() +
            " (two shows must not mix; choose another --out folder)";
    return false;
  }
  if (frames || wav) {
    std::string what;
    if (frames) what = std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    if (wav) what += std::string(frames ? " and " : "") + "show.wav";
    std::fprintf(stderr, "snowstar-capture: removed %s of an earlier capture from %s\n", what.c_str(), dir.c_str());
  }
  return true;
}

}  // namespace capture
