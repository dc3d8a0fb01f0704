// snowstar-play: the command line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace play {

struct Options {
  std::string file;
  std::string output;             // -o: WAV file to render to
  uint32_t rate_hz = 44100;       // --rate: WAV sample rate
  std::optional<uint32_t> loops;  // --loops
  std::optional<double> seconds;  // --seconds
  uint16_t global_volume = 64;    // --gv
  bool info = false;
  bool positions = false;
  bool trace = false;
  bool voices = false;
  bool help = false;
  bool version = false;
};

// Parses argv. On a usage error returns false with a one-line message in error.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// The --help text.
std::string HelpText();

}  // namespace play
