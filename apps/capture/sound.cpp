// The film's gain from its loudness; the sound resampled by the hosts' one resampler.
#include "apps/capture/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace capture {

double NormalisingGain(double lufs, double target_lufs, double peak, bool& limited) {
  double gain = std::pow(10.0, (target_lufs - lufs) / 20.0);
  const double kCeiling = std::pow(10.0, -1.0 / 20.0);  // -1 dBFS
  limited = peak > 0 && peak * gain > kCeiling;
  if (limited) gain = kCeiling / peak;
  return gain;
}

bool SoundPipe::Add(const int16_t* stereo, size_t frames, double rate_hz, host::FloatFrames& out) {
  card_.resize(frames * 2);
  for (size_t i = 0; i < frames * 2; ++i) card_[i] = float(stereo[i]) * (1.0f / 32768.0f);
  const size_t start = out.size();
  const bool ok = resampler_.Put(card_.data(), frames, rate_hz, out);
  Scale(out, start);
  return ok;
}

bool SoundPipe::Flush(host::FloatFrames& out) {
  const size_t start = out.size();
  const bool ok = resampler_.Flush(out);
  Scale(out, start);
  return ok;
}

void SoundPipe::Scale(host::FloatFrames& out, size_t from) const {
  if (gain_ == 1.0) return;
  const float g = static_cast<float>(gain_);
  for (size_t i = from; i < out.size(); ++i) out[i] *= g;
}

}  // namespace capture
