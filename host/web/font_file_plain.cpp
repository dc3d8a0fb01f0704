// The console font's file for builds without zlib: the font is shipped uncompressed.
#include <cstdio>

#include "pc/font_file.h"

namespace pc {

bool ReadFontFile(const std::string& path, std::string& data) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    data.append(buf, got);
    if (data.size() > kMaxFontFileBytes) break;
  }
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace pc
