// The intro's command line on the desktop: how the host shows and plays the show. The
// show itself takes no options.
#pragma once
#include <string>

#include "host/common/frame_pacing.h"

namespace host {

enum class ScaleMode { Sharp, Integer, Smooth };

struct DesktopOptions {
  bool fullscreen = false;
  ScaleMode scale = ScaleMode::Sharp;
  int volume_percent = 100;  // the host's output level; the show's own volume stays as designed
  bool repeat = false;       // start the show again after the end screen until the window closes
  PresentMode present = PresentMode::Auto;  // how frames meet the display's refreshes
};

enum class ParseOutcome { Run, Exit };

// Parses argv. Prints --help and --version to stdout (Exit, code 0); a bad option gives one
// line on stderr (Exit, code 2).
ParseOutcome ParseDesktopArgs(int argc, char** argv, DesktopOptions& options, int& exit_code);

}  // namespace host
