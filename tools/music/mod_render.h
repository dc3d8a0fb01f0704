// A small reference renderer for 4-channel MOD files: plays the effects our score uses,
// through a simple model of a wavetable card (log volume, ramps, pans, linear interpolation).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace music {

struct RenderOptions {
  int global_volume = 64;     // 0..64, scales every channel volume as the player does
  unsigned channel_mask = 15; // bit c set: channel c is heard
  double max_seconds = 300;
  double tail_seconds = 0;    // keep rendering this long after the song jumps back
  int rate_hz = 44100;
};

struct RenderResult {
  std::vector<int16_t> stereo;  // interleaved left, right
  double loop_seconds = -1;     // when the first backward jump landed; -1 if never
  int clipped = 0;              // output samples that hit the 16-bit limit
};

// Throws std::runtime_error on a file it cannot read.
RenderResult RenderMod(const std::vector<uint8_t>& mod, const RenderOptions& options);
void WriteWav(const std::string& path, const std::vector<int16_t>& stereo, int rate_hz);

}  // namespace music
