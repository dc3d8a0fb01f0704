// The intro's command line.
#include "host/sdl/desktop_options.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/common/cli.h"

#ifndef SNOWSTAR_VERSION
#define SNOWSTAR_VERSION "unknown"
#endif

namespace host {
namespace {

const char kHelp[] =
    "usage: snowstar [OPTIONS]\n"
    "\n"
    "A small seasonal intro: a shaded star turns over falling snow while a tracker module\n"
    "plays. Esc (or closing the window) ends the show. The end screen stays in the window\n"
    "until a key, a click or closing it, and is left in the terminal.\n"
    "\n"
    "  --fullscreen      start in fullscreen (F11 or Alt+Enter toggles it)\n"
    "  --scale MODE      how the 4:3 picture fills the window:\n"
    "                    sharp (default): as large as fits, crisp pixels at any size;\n"
    "                    integer: whole window pixels per show row (the width from\n"
    "                    4:3, columns by the nearest pixel), the largest that fits,\n"
    "                    black bars around it; the text screen (720x400) at a whole\n"
    "                    number of pixels both ways; smooth: as large as fits, filtered\n"
    "  --present MODE    how the show's 70.09 frames a second meet the display's\n"
    "                    refreshes: even: at each refresh the frame due then, by the\n"
    "                    sound's clock (on a 60 Hz display one frame in seven is left\n"
    "                    out, never two in a row); blend: the two frames around each\n"
    "                    refresh mixed by their weights; vrr: each frame presented at\n"
    "                    its own moment, for variable-refresh displays; auto (default):\n"
    "                    vrr where the display's rate is unknown or 70 Hz, else even\n"
    "  --volume PERCENT  output level, 0 to 100 (default 100: the show as loud as the\n"
    "                    films, -16 LUFS; lower values scale down from there)\n"
    "  --mute            no sound: no audio device is opened (the same as --volume 0)\n"
    "  --repeat          start the show again 5 seconds after the end screen, until the\n"
    "                    window is closed\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "F12 saves the picture on screen as a PNG in the current folder.\n"
    "\n"
    "Exit status: 0 after the show, 1 when no display can be opened (the show's own\n"
    "message is printed), 2 for a bad option; otherwise the show's run-time error number.\n";

}  // namespace

ParseOutcome ParseDesktopArgs(int argc, char** argv, DesktopOptions& o, int& exit_code) {
  exit_code = 0;
  bool help = false;
  bool version = false;
  const auto set = [](bool& flag) {
    return [&flag](const std::string&) {
      flag = true;
      return std::string();
    };
  };
  const std::vector<cli::Option> table = {
      {"--help", "-h", false, set(help), true},
      {"--version", nullptr, false, set(version), true},
      {"--fullscreen", nullptr, false, set(o.fullscreen)},
      {"--repeat", nullptr, false, set(o.repeat)},
      {"--mute", nullptr, false,
       [&](const std::string&) {
         o.volume_percent = 0;
         return std::string();
       }},
      {"--scale", nullptr, true,
       [&](const std::string& v) {
         if (v == "sharp") {
           o.scale = ScaleMode::Sharp;
         } else if (v == "integer") {
           o.scale = ScaleMode::Integer;
         } else if (v == "smooth") {
           o.scale = ScaleMode::Smooth;
         } else {
           return "--scale takes sharp, integer or smooth, not '" + v + "'";
         }
         return std::string();
       }},
      {"--present", nullptr, true,
       [&](const std::string& v) {
         if (!ParsePresentMode(v, o.present)) {
           return "--present takes auto, even, blend or vrr, not '" + v + "'";
         }
         return std::string();
       }},
      {"--volume", nullptr, true,
       [&](const std::string& v) {
         uint64_t p = 0;
         if (!cli::ParseUnsigned(v, 0, 100, p)) {
           return "--volume takes a percentage from 0 to 100, not '" + v + "'";
         }
         o.volume_percent = int(p);
         return std::string();
       }},
  };
  const std::string error = cli::Parse(table, cli::Args(argc, argv));
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", cli::UsageLine("snowstar", error).c_str());
    exit_code = 2;
    return ParseOutcome::Exit;
  }
  if (help) {
    std::fputs(kHelp, stdout);
    return ParseOutcome::Exit;
  }
  if (version) {
    std::printf("snowstar %s\n", SNOWSTAR_VERSION);
    return ParseOutcome::Exit;
  }
  return ParseOutcome::Run;
}

}  // namespace host
