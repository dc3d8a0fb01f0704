// snowstar-play: gain, stereo width and the look-ahead limiter.
#include "play_levels.h"

#include <algorithm>
#include <cmath>

namespace play {

void Levels::Set(const LevelSettings& s) {
  settings_ = s;
  const float w = float(std::clamp(s.stereo_percent, 0, 100)) / 100.0f;
  a_ = (1.0f + w) / 2.0f;
  b_ = (1.0f - w) / 2.0f;
  gain_ = s.gain_db == 0 ? 1.0f : float(std::pow(10.0, s.gain_db / 20.0));
}

void Levels::Start(double rate_hz) {
  rate_hz_ = rate_hz;
  look_ = std::max<size_t>(1, size_t(kLookAheadSeconds * rate_hz));
  release_ = float(1.0 - std::exp(-1.0 / (kReleaseSeconds * rate_hz)));
  delay_.assign(2 * (look_ + 1), 0.0f);
  smooth_.assign(look_, 1.0f);
  smooth_sum_ = double(look_);
  below_ = 0;
  window_min_.clear();
  held_ = 1;
  in_ = 0;
}

inline void Levels::Emit(float l, float r, float g, std::vector<int16_t>& out) {
  for (float v : {l * g, r * g}) {
    const long x = std::lrint(v);
    if (x > 32767 || x < -32768) {
      clipped_++;
      out.push_back(x > 0 ? int16_t(32767) : int16_t(-32768));
    } else {
      out.push_back(int16_t(x));
    }
  }
}

// One frame through the limiter: frame in_ goes into the delay, frame in_ - look_ out.
inline void Levels::Step(float l, float r, std::vector<int16_t>& out) {
  const float ceiling = float(kCeiling);
  const float peak = std::max(std::fabs(l), std::fabs(r));
  if (peak > ceiling) {
    const float need = ceiling / peak;
    while (!window_min_.empty() && window_min_.back().second >= need) window_min_.pop_back();
    window_min_.emplace_back(in_, need);
  }
  while (!window_min_.empty() && window_min_.front().first + look_ < in_) window_min_.pop_front();
  const float target = window_min_.empty() ? 1.0f : window_min_.front().second;
  float held = held_ + (1.0f - held_) * release_;
  if (held > 0.99999f) held = 1.0f;  // recovered: the float step would never reach 1
  held_ = std::min(target, held);
  // The gain is the mean of the last look_ held gains; each of them is at most what the
  // delayed frame needs, since every window since that frame holds it.
  const size_t s = size_t(in_ % look_);
  below_ += size_t(held_ < 1.0f) - size_t(smooth_[s] < 1.0f);
  smooth_sum_ += double(held_) - double(smooth_[s]);
  smooth_[s] = held_;
  if (below_ == 0) smooth_sum_ = double(look_);
  const size_t ring = look_ + 1;
  float* slot = &delay_[2 * size_t(in_ % ring)];
  slot[0] = l;
  slot[1] = r;
  if (in_ >= look_) {
    const float* old = &delay_[2 * size_t((in_ - look_) % ring)];
    const float g = below_ == 0 ? 1.0f : std::min(1.0f, float(smooth_sum_ / double(look_)));
    Emit(old[0], old[1], g, out);
  }
  in_++;
}

void Levels::Put(const int32_t* left, const int32_t* right, size_t frames, double rate_hz,
                 std::vector<int16_t>& out) {
  out.reserve(out.size() + frames * 2);
  if (!settings_.limiter) {
    for (size_t i = 0; i < frames; ++i) {
      const float l = float(left[i]), r = float(right[i]);
      Emit(a_ * l + b_ * r, a_ * r + b_ * l, gain_, out);
    }
    return;
  }
  if (rate_hz != rate_hz_) {
    if (rate_hz_ != 0) Flush(out);
    Start(rate_hz);
  }
  for (size_t i = 0; i < frames; ++i) {
    Step((a_ * float(left[i]) + b_ * float(right[i])) * gain_,
         (a_ * float(right[i]) + b_ * float(left[i])) * gain_, out);
  }
}

void Levels::Flush(std::vector<int16_t>& out) {
  if (!settings_.limiter || rate_hz_ == 0) return;
  // look_ frames of silence push every held frame out.
  for (size_t k = 0; k < look_; ++k) Step(0, 0, out);
  rate_hz_ = 0;
}

}  // namespace play
