// snowstar-play: gain, stereo width and the look-ahead limiter.
#include "play_levels.h"

#include <algorithm>
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace play {

namespace {

// Interleaved frames times their frame's gain.
void ApplyGains(float* f, const float* gains, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  for (; i + 4 <= n; i += 4) {
    const __m128 g = _mm_loadu_ps(gains + i);
    _mm_storeu_ps(f + 2 * i, _mm_mul_ps(_mm_loadu_ps(f + 2 * i), _mm_unpacklo_ps(g, g)));
    _mm_storeu_ps(f + 2 * i + 4, _mm_mul_ps(_mm_loadu_ps(f + 2 * i + 4), _mm_unpackhi_ps(g, g)));
  }
#endif
  for (; i < n; ++i) {
    f[2 * i] *= gains[i];
    f[2 * i + 1] *= gains[i];
  }
}

// f = interleaved (a l + b r, a r + b l) for n frames.
void Mix(const int32_t* left, const int32_t* right, size_t n, float a, float b, float* f) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b);
  for (; i + 4 <= n; i += 4) {
    const __m128 l = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i)));
    const __m128 r = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i)));
    const __m128 ol = _mm_add_ps(_mm_mul_ps(va, l), _mm_mul_ps(vb, r));
    const __m128 orr = _mm_add_ps(_mm_mul_ps(va, r), _mm_mul_ps(vb, l));
    _mm_storeu_ps(f + 2 * i, _mm_unpacklo_ps(ol, orr));
    _mm_storeu_ps(f + 2 * i + 4, _mm_unpackhi_ps(ol, orr));
  }
#endif
  for (; i < n; ++i) {
    const float l = float(left[i]), r = float(right[i]);
    f[2 * i] = a * l + b * r;
    f[2 * i + 1] = a * r + b * l;
  }
}

// The largest magnitude among n floats.
float Peak(const float* f, size_t n) {
  size_t i = 0;
  float peak = 0;
#ifdef __SSE2__
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 m = _mm_setzero_ps();
  for (; i + 4 <= n; i += 4) m = _mm_max_ps(m, _mm_and_ps(_mm_loadu_ps(f + i), magnitude));
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, m);
  peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
  for (; i < n; ++i) peak = std::max(peak, std::fabs(f[i]));
  return peak;
}

}  // namespace

void ToInt16(const float* in, size_t samples, int16_t* out) {
  size_t i = 0;
#ifdef __SSE2__
  // Rounding by the current mode (to nearest, ties to even), saturating like the card.
  for (; i + 8 <= samples; i += 8) {
    const __m128i lo = _mm_cvtps_epi32(_mm_loadu_ps(in + i));
    const __m128i hi = _mm_cvtps_epi32(_mm_loadu_ps(in + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(lo, hi));
  }
#endif
  for (; i < samples; ++i) {
    const float v = std::clamp(in[i], -32768.0f, 32767.0f);
    out[i] = int16_t(std::lrint(v));
  }
}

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
  work_.assign(2 * look_, 0.0f);  // silence before the start
  smooth_.assign(look_, 1.0f);
  smooth_sum_ = double(look_);
  below_ = 0;
  window_min_.clear();
  held_ = 1;
  in_ = 0;
  skip_ = look_;
}

// For each new frame k (at work_ frame look_ + k), the gain of the frame look_ earlier,
// which leaves with it: the mean of the last look_ held gains, each of which is at most
// what that frame needs, since every window since that frame holds it.
void Levels::Gains(size_t n) {
  const float ceiling = float(kCeiling);
  gains_.resize(n);
  const float* f = work_.data() + 2 * look_;
  for (size_t k = 0; k < n; ++k, ++in_) {
    const float peak = std::max(std::fabs(f[2 * k]), std::fabs(f[2 * k + 1]));
    if (peak > ceiling) {
      const float need = ceiling / peak;
      while (!window_min_.empty() && window_min_.back().second >= need) window_min_.pop_back();
      window_min_.emplace_back(in_, need);
    }
    while (!window_min_.empty() && window_min_.front().first + look_ < in_) {
      window_min_.pop_front();
    }
    const float target = window_min_.empty() ? 1.0f : window_min_.front().second;
    float held = held_ + (1.0f - held_) * release_;
    if (held > 0.99999f) held = 1.0f;  // recovered: the float step would never reach 1
    held_ = std::min(target, held);
    const size_t s = size_t(in_ % look_);
    below_ += size_t(held_ < 1.0f) - size_t(smooth_[s] < 1.0f);
    smooth_sum_ += double(held_) - double(smooth_[s]);
    smooth_[s] = held_;
    if (below_ == 0) smooth_sum_ = double(look_);
    gains_[k] = below_ == 0 ? 1.0f : std::min(1.0f, float(smooth_sum_ / double(look_)));
  }
}

void Levels::Put(const int32_t* left, const int32_t* right, size_t frames, double rate_hz,
                 std::vector<float>& out) {
  if (frames == 0) return;
  if (settings_.limiter && rate_hz != rate_hz_) {
    if (rate_hz_ != 0) Flush(out);
    Start(rate_hz);
  }
  const size_t at = out.size();
  if (!settings_.limiter) {
    out.resize(at + 2 * frames);
    Mix(left, right, frames, a_ * gain_, b_ * gain_, out.data() + at);
    return;
  }
  work_.resize(2 * (look_ + frames));
  float* f = work_.data() + 2 * look_;
  Mix(left, right, frames, a_ * gain_, b_ * gain_, f);
  // The first frames of work_ leave now: the held ones, then the block's first.
  const size_t drop = std::min(skip_, frames);  // the silence the look-ahead began with
  skip_ -= drop;
  out.insert(out.end(), work_.begin() + std::ptrdiff_t(2 * drop),
             work_.begin() + std::ptrdiff_t(2 * frames));
  if (!Idle() || Peak(f, 2 * frames) > float(kCeiling)) {
    Gains(frames);
    ApplyGains(out.data() + at, gains_.data() + drop, frames - drop);
  } else {
    in_ += frames;  // gain 1 throughout
  }
  // The last look_ frames wait for the next block.
  std::copy(work_.end() - std::ptrdiff_t(2 * look_), work_.end(), work_.begin());
  work_.resize(2 * look_);
}

void Levels::Flush(std::vector<float>& out) {
  if (!settings_.limiter || rate_hz_ == 0) return;
  // look_ frames of silence push every held frame out.
  const std::vector<int32_t> silence(look_, 0);
  const double rate = rate_hz_;
  Put(silence.data(), silence.data(), look_, rate, out);
  rate_hz_ = 0;
}

}  // namespace play
