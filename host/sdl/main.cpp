// snowstar: the intro on the desktop.
#include <cstdio>

#include "host/common/program_tail.h"
#include "host/sdl/desktop_options.h"
#include "host/sdl/sdl_host.h"
#include "intro/intro.h"
#include "player/program_tail.h"

int main(int argc, char** argv) {
  host::DesktopOptions options;
  int code = 0;
  if (host::ParseDesktopArgs(argc, argv, options, code) == host::ParseOutcome::Exit) return code;
  // The show stops with the run-time's disk read error when its tail is gone; say why first.
  if (!host::ProgramTailIntact(host::OwnProgramPath(), ModuleOffset, StarOffset)) {
    std::fprintf(stderr, "snowstar: %s\n", host::kTailLostMessage);
  }
  return host::RunOnDesktop(IntroMain, options);
}
