// snowstar: the intro on the desktop.
#include <cstdio>
#include <new>

#include "host/common/memory_room.h"
#include "host/common/program_tail.h"
#include "host/sdl/desktop_options.h"
#include "host/sdl/sdl_host.h"
#include "intro/intro.h"
#include "player/program_tail.h"

namespace {

// Address space the show takes beyond what the program holds at start: about 14 MB
// measured under Xvfb (software rendering), with room to spare.
constexpr size_t kStartHeadroomBytes = size_t{16} << 20;

}  // namespace

int main(int argc, char** argv) {
  host::DesktopOptions options;
  int code = 0;
  if (host::ParseDesktopArgs(argc, argv, options, code) == host::ParseOutcome::Exit) return code;
  // The show stops with the run-time's disk read error when its tail is gone; say why first.
  if (!host::ProgramTailIntact(host::OwnProgramPath(), ModuleOffset, StarOffset)) {
    std::fprintf(stderr, "snowstar: %s\n", host::kTailLostMessage);
  }
  // What the show allocates once it runs (the window's and the renderer's buffers, the
  // PC's memories) must be there before the window opens: a failed allocation inside the
  // display library cannot be caught. Short of it, or should an allocation fail later
  // where the program sees it, one line and status 1.
  if (!host::AddressSpaceLeft(kStartHeadroomBytes)) {
    std::fprintf(stderr,
                 "snowstar: out of memory: the show needs %zu MB more room than it may have\n",
                 kStartHeadroomBytes >> 20);
    return 1;
  }
  try {
    return host::RunOnDesktop(IntroMain, options);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "snowstar: out of memory\n");
    return 1;
  }
}
