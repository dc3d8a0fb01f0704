// Loudness through libebur128.
#include "host/common/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace host {
namespace {
ebur128_state* State(void* s) { return static_cast<ebur128_state*>(s); }
}  // namespace

LoudnessMeter::~LoudnessMeter() {
  if (state_) {
    ebur128_state* s = State(state_);
    ebur128_destroy(&s);
  }
}

void LoudnessMeter::Add(const int16_t* stereo, size_t frames, double rate_hz) {
  if (frames == 0) return;
  const auto rate = static_cast<unsigned long>(std::lround(rate_hz));
  if (!state_) {
    state_ = ebur128_init(2, rate, EBUR128_MODE_I);
    rate_hz_ = rate;
  } else if (rate != rate_hz_) {
    ebur128_change_parameters(State(state_), 2, rate);
    rate_hz_ = rate;
  }
  if (!state_) return;
  ebur128_add_frames_short(State(state_), stereo, frames);
  int16_t lo = 0, hi = 0;
  for (size_t i = 0; i < frames * 2; ++i) {
    lo = std::min(lo, stereo[i]);
    hi = std::max(hi, stereo[i]);
  }
  peak_ = std::max(peak_, std::max(-double(lo), double(hi)) / 32768.0);
}

std::optional<double> LoudnessMeter::IntegratedLufs() const {
  double lufs = 0;
  if (!state_ || ebur128_loudness_global(State(state_), &lufs) != EBUR128_SUCCESS ||
      !std::isfinite(lufs)) {
    return std::nullopt;
  }
  return lufs;
}

}  // namespace host
