// snowstar-play: the command line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playback/levels.h"
#include "player/rules.h"

namespace play {

struct Options {
  std::vector<std::string> files;
  std::string playlist;  // --playlist: one path a line
  bool shuffle = false;
  std::optional<uint64_t> seed;                 // --seed: the shuffle's order, made again
  bool repeat = false;                          // --repeat: the whole list again, for ever
  std::string output;                           // -o: .wav, .flac, or - for a WAV stream on stdout
  bool crc = false;                             // --crc: the render's CRC-32 and length, no file
  uint32_t rate_hz = 44100;                     // --rate: output sample rate
  std::optional<uint32_t> loops;                // --loops; 0 = for ever (-l, --loop)
  std::optional<double> seconds;                // --seconds
  PlayProfile profile = PlayProfile::kTracker;  // --profile
  uint16_t global_volume = 64;                  // --gv
  uint8_t max_voices = 32;             // --max-voices: card voices an IT song's notes share
  std::optional<uint8_t> start_order;  // --start
  std::optional<uint32_t> subsong;     // --subsong, from 1
  bool all_tunes = false;              // --subsong all
  std::optional<double> seek_seconds;  // --seek
  uint32_t muted = 0;                  // channels left out of the mix, bit c for channel c + 1
  uint32_t mute_named = 0;             // the channels --mute named
  uint32_t solo_named = 0;             // the channels --solo named
  double gain_db = kDefaultGainDb;
  int stereo_percent = 100;
  bool limiter = true;
  bool stems = false;         // --stems: a file per pattern channel instead of the mix
  bool quiet = false;         // --quiet: no status line, no messages but errors
  std::string device;         // --device: the audio output by name
  bool list_devices = false;  // --list-devices
  bool info = false;
  bool positions = false;
  bool trace = false;
  bool voices = false;
  bool help = false;
  bool version = false;
};

// Parses argv. On a usage error returns false with a one-line message in error.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// Parses a channel list such as "1,3-4" (channels 1..32) into bits (channel c: bit c - 1).
bool ParseChannels(const std::string& text, uint32_t& mask);

// Parses a time as seconds ("75.5") or minutes and seconds ("1:15.5").
bool ParseTime(const std::string& text, double& seconds);

// The --help text.
std::string HelpText();

}  // namespace play
