// The desktop host: a window for the picture, the audio device for the card, the keyboard.
#pragma once
#include "host/sdl/desktop_options.h"

namespace host {

// Powers on the PC with SDL behind it, runs the program entry (again and again with
// options.repeat), leaves the final text screen in the terminal and returns the program's
// exit code.
int RunOnDesktop(void (*entry)(), const DesktopOptions& options = {});

}  // namespace host
