// snowstar-play: the card's wide mix made into 16-bit sound: stereo width, gain, limiter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace play {

struct LevelSettings {
  double gain_db = 0;        // applied to the card's mix before the limiter
  int stereo_percent = 100;  // 100 = the card's pans, 0 = mono
  bool limiter = true;
};

// Rounds samples in 16-bit units to the nearest integer and saturates them: the card's
// own saturation, for sums that are whole numbers.
void ToInt16(const float* in, size_t samples, int16_t* out);

// A look-ahead peak limiter. Each frame's gain is at most what keeps
// it under the ceiling; the gain falls smoothly over the look-ahead before a peak and
// recovers exponentially after it. Without the limiter the frames pass with the gain
// only, so gain 0 dB at 100 % stereo, saturated by ToInt16, is the card's own output.
class Levels {
 public:
  // Peak ceiling: a little headroom for the resampler's overshoot.
  static constexpr double kCeiling = 32767.0 * 0.891;  // -1 dBFS
  static constexpr double kLookAheadSeconds = 0.002;
  static constexpr double kReleaseSeconds = 0.150;

  explicit Levels(const LevelSettings& s) { Set(s); }
  void Set(const LevelSettings& s);
  void AdjustGain(double delta_db) { Set({settings_.gain_db + delta_db, settings_.stereo_percent, settings_.limiter}); }
  const LevelSettings& settings() const { return settings_; }

  // Appends frames of the card's mix at rate_hz to out (interleaved, in 16-bit units:
  // full scale is 32767, not yet rounded or saturated). With the
  // limiter the output lags by the look-ahead; Flush hands over what is held. A change
  // of rate flushes first.
  void Put(const int32_t* left, const int32_t* right, size_t frames, double rate_hz,
           std::vector<float>& out);
  void Flush(std::vector<float>& out);

 private:
  void Start(double rate_hz);
  // The limiter's gain for each of the n frames in work_ (after the held ones).
  void Gains(size_t n);
  bool Idle() const { return window_min_.empty() && held_ == 1.0f && below_ == 0; }
  LevelSettings settings_;
  float a_ = 1, b_ = 0, gain_ = 1;  // l' = (a l + b r) * gain, r' likewise
  double rate_hz_ = 0;
  size_t look_ = 1;                // look-ahead in frames
  float release_ = 0;              // per-frame recovery towards 1
  // The frames not yet emitted (look_ of them between blocks), then the new block.
  std::vector<float> work_;
  std::vector<float> gains_;       // one per frame emitted from work_
  std::vector<float> smooth_;      // the last look_ held gains, a ring
  double smooth_sum_ = 0;
  size_t below_ = 0;               // entries of smooth_ below 1
  // (frame, needed gain) for frames of the window that need less than 1, increasing.
  std::deque<std::pair<uint64_t, float>> window_min_;
  float held_ = 1;                 // gain after release, before averaging
  uint64_t in_ = 0;                // frames taken since Start
  size_t skip_ = 0;                // leading output frames still to drop
};

}  // namespace play
