// snowstar-capture's command line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/common/frame_pacing.h"

namespace capture {

// Frames after the greeting's last page before Esc, when a film is made with no --esc-at:
// the star's final descent (55 frames) and about two seconds of the parked star.
constexpr uint64_t kEscAfterTextFrames = 210;
constexpr uint64_t kDefaultEscAt = 1200;
// The most numbers and ranges one --frames list may hold.
constexpr size_t kMaxFrameRanges = 1000;

enum class Container { None, Matroska, Mp4, WebM };

// How a film holds the show's pixels: each one a 5x6 block of square film pixels
// (1600x1200 at scale 1, 4:3 for any player), or as the show's own pixels, 5/6 as wide as
// tall, scaled alike both ways and stretched to 4:3 by the player (sample aspect 5:6).
enum class Pixels { Square, Tall };
// The smallest scale of a film in 5:6 pixels that holds the end screen's 720 columns.
constexpr int kMinTallScale = 3;

struct Args {
  std::optional<uint64_t> esc_at;  // unset: 1200, or after the greeting for a film
  bool all = true;
  std::vector<std::pair<uint64_t, uint64_t>> frames;  // first..last, sorted, not overlapping
  uint64_t every = 1;
  bool seeded = false;
  uint32_t seed = 0;
  std::string out;  // folder for PNG frames and show.wav (empty: none)
  std::string video;
  Container container = Container::None;
  Pixels pixels = Pixels::Square;       // square for .mp4 and .webm, 5:6 for .mkv unless chosen
  int scale = 1;                        // film pixels per block (square) or per show pixel (5:6)
  std::optional<double> loudness_lufs;  // unset: the container's default
  bool loudness_off = false;
  bool progress = true;
  bool quiet = false;  // nothing on stdout or stderr but errors
  bool crc = false;    // a CRC line for each selected frame on stdout
  // --pacing: for each refresh of a display at display_hz, the show frame it shows.
  bool pacing = false;
  std::optional<host::RefreshRate> display_hz;
  host::PresentMode present = host::PresentMode::Even;
};

// Exits with a message (status 2) on a bad command line, and after --help and --version
// (status 0, or 1 when standard output cannot be written).
Args ParseArgs(int argc, char** argv);

// Whether frame n is one of the selected frames.
bool Selected(const Args& a, uint64_t n);
// The last selected frame (0 for all).
uint64_t LastSelected(const Args& a);

// Flushes standard output; false with a message when anything written to it was lost.
bool StdoutWritten(std::string& error);

// The film's loudness target in LUFS, or nothing when the sound keeps its level.
std::optional<double> LoudnessTarget(const Args& a);

[[noreturn]] void UsageError(const std::string& message);

}  // namespace capture
