// The console font's file, gzip-compressed or plain, read through zlib.
#include "pc/font_file.h"

#include <zlib.h>

namespace pc {

bool ReadFontFile(const std::string& path, std::string& data) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[4096];
  int got;
  bool ok = true;
  while ((got = gzread(f, buf, sizeof buf)) > 0) {
    data.append(buf, size_t(got));
    if (data.size() > kMaxFontFileBytes) break;
  }
  if (got < 0) ok = false;
  gzclose(f);
  return ok;
}

}  // namespace pc
