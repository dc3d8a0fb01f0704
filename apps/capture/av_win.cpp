// FFmpeg's libraries on Windows: not part of this build, so a film is refused in one line.
#include "apps/capture/av.h"

namespace capture {

bool LoadAv(std::string& error) {
  error =
      "films (.mkv, .mp4, .webm) are left out of the Windows build: it has no FFmpeg "
      "libraries; write PNG frames and show.wav with --out instead";
  return false;
}

const AvLibrary& Av() {
  static const AvLibrary none{};
  return none;
}

}  // namespace capture
