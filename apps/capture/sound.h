// The film's sound: the card's output measured for loudness, resampled and scaled.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/common/loudness.h"
#include "host/common/resampler.h"

namespace capture {

// Integrated loudness (EBU R 128) and sample peak of the card's output: the hosts' meter.
using host::LoudnessMeter;

// The gain that brings `lufs` to `target_lufs`, held so that the peak stays below -1 dBFS.
// limited is set when the peak held it back.
double NormalisingGain(double lufs, double target_lufs, double peak, bool& limited);

// The card's 16-bit stereo output, at whatever rate the card runs, turned into float stereo
// at one fixed rate with a gain applied. The card's own samples pass unchanged (but for
// the gain) when its rate is the output rate; otherwise they go through the resampler.
class SoundPipe {
 public:
  SoundPipe(double out_rate_hz, double gain) : resampler_(out_rate_hz), gain_(gain) {}

  // Appends the output for these frames to out (interleaved left/right floats). False
  // (with error) when the resampler fails.
  bool Add(const int16_t* stereo, size_t frames, double rate_hz, host::FloatFrames& out);
  // What the resampler still holds.
  bool Flush(host::FloatFrames& out);
  const std::string& error() const { return resampler_.error(); }

 private:
  void Scale(host::FloatFrames& out, size_t from) const;
  host::Resampler resampler_;
  double gain_;
  std::vector<float> card_;  // the card's samples as floats
};

}  // namespace capture
