// Plays a module on the intro's own player and card model, for the music's preview and
// level checks: what is heard here is what the intro plays.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace music {

struct RenderOptions {
  uint16_t global_volume = 64;  // 0..64, as the song's GlobalVolume
  uint32_t channel_mask = 15;   // bit c set: channel c plays (the player's Enabled flag)
  double max_seconds = 300;     // the run stops here at the latest
  double tail_seconds = 0;      // keep playing this long after the song's first playing
};

struct RenderResult {
  std::vector<int16_t> stereo;  // interleaved left, right, at rate_hz
  double rate_hz = 0;           // the card's output rate
  double loop_seconds = -1;     // end of the song's first playing; -1 if it did not end
  uint64_t clipped = 0;         // output samples at the 16-bit limit
};

// Loads the module file on a fresh PC with the card and plays it. On failure returns
// false with a one-line reason.
bool RenderModule(const std::string& path, const RenderOptions& options, RenderResult& result,
                  std::string& error);

}  // namespace music
