// The console font on Windows, which has none installed: the font's usual path reads the
// copy built into the program; any other path is read as a file (plain or gzip-compressed).
#include <zlib.h>

#include "pc/font_file.h"
#include "pc/host.h"

namespace pc {
namespace {

constexpr unsigned char kBuiltinFont[] = {
#include "font_builtin_data.inc"
};

}  // namespace

bool ReadFontFile(const std::string& path, std::string& data) {
  if (path == DisplaySink{}.font_path) {
    data.assign(reinterpret_cast<const char*>(kBuiltinFont), sizeof kBuiltinFont);
    return true;
  }
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[4096];
  int got;
  while ((got = gzread(f, buf, sizeof buf)) > 0) {
    data.append(buf, size_t(got));
    if (data.size() > kMaxFontFileBytes) break;
  }
  const bool ok = got >= 0;
  gzclose(f);
  return ok;
}

}  // namespace pc
