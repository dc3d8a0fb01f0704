// The program file's tail check: the star object's counts say how long it is.
#include "host/common/program_tail.h"

#include <cstdio>
#ifdef _WIN32
#include "host/common/text_win.h"
#endif

namespace host {

const char kTailLostMessage[] =
    "the program file has lost its data (the music and the star stored at its end); stripping "
    "the program cuts them off, so install or copy it unstripped";

std::string OwnProgramPath() {
#ifdef _WIN32
  return OwnProgramFile();
#else
  return "/proc/self/exe";
#endif
}

bool ProgramTailIntact(const std::string& path, uint32_t module_offset, uint32_t star_offset) {
  if (module_offset == 0 || star_offset <= module_offset) return false;
#ifdef _WIN32
  std::FILE* f = _wfopen(Utf8ToWide(path).c_str(), L"rb");
#else
  std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
  if (!f) return false;
  bool ok = false;
  uint8_t head[8];  // tag, vertex count, face count
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size >= 0 && uint64_t(size) >= uint64_t(star_offset) + sizeof head &&
        std::fseek(f, long(star_offset), SEEK_SET) == 0 &&
        std::fread(head, 1, sizeof head, f) == sizeof head) {
      const int vertices = int16_t(head[4] | (head[5] << 8)),
                faces = int16_t(head[6] | (head[7] << 8));
      const uint64_t end = uint64_t(star_offset) + sizeof head +
                           6ull * uint64_t(vertices > 0 ? vertices : 0) +
                           6ull * uint64_t(faces > 0 ? faces : 0);
      ok = vertices > 0 && faces > 0 && end <= uint64_t(size);
    }
  }
  std::fclose(f);
  return ok;
}

}  // namespace host
