// The card's output resampled to a fixed output rate, for snowstar-play and the films of
// snowstar-capture.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/float_frames.h"

struct soxr;

namespace host {

// Interleaved stereo float frames from the card's rate to out_rate_hz: passed through
// while the rates are equal, otherwise band-limited. The card's rates (617400 Hz over the
// active voices) stand in a small whole-number ratio to the usual output rates, so the
// resampling is an exact polyphase filter: one Kaiser-windowed sinc per output phase,
// computed once. A ratio with more phases than kMaxPhases goes to libsoxr at high quality.
// One thread, no dither: a render is the same every time, on every machine. When the
// card's rate changes, what the filter holds for the old rate is handed out first.
class Resampler {
 public:
  // Taps per phase when the output's rate is the higher one (more when it is lower).
  static constexpr uint32_t kTaps = 48;
  static constexpr uint32_t kMaxPhases = 4096;
  static_assert(kTaps % 8 == 0, "the filter sums taps in runs of eight frames");

  explicit Resampler(double out_rate_hz) : out_rate_hz_(out_rate_hz) {}
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;
  // Appends the resampled frames to out. Returns false (with error) on failure.
  bool Put(const float* stereo, size_t frames, double in_rate_hz, FloatFrames& out);
  // Appends what the filter still holds.
  bool Flush(FloatFrames& out);
  const std::string& error() const { return error_; }

 private:
  bool Start(double in_rate_hz);
  // Outputs from x (frames long) while their taps lie within it, the next one's first tap
  // at frame first, up to limit outputs in all; returns the next output's first tap.
  size_t FilterOn(const float* x, size_t frames, size_t first, FloatFrames& out, uint64_t limit);
  // FilterOn over history_, which then keeps only what the next outputs need.
  void Filter(FloatFrames& out, uint64_t limit);
  bool RunSoxr(const float* in, size_t frames, FloatFrames& out);

  double out_rate_hz_;
  double in_rate_hz_ = 0;
  bool started_ = false;
  // The polyphase filter: output n lies at input frame n * down_ / up_.
  uint32_t up_ = 0, down_ = 0, taps_ = 0;
  std::vector<float> coeffs_;   // up_ phases of taps_ taps, each tap twice (left, right)
  std::vector<float> history_;  // interleaved input frames from the next output's first tap
  uint32_t phase_ = 0;          // the next output's phase, 0..up_-1
  size_t first_ = 0;            // the next output's first tap, in frames of history_
  uint64_t in_frames_ = 0, out_frames_ = 0;
  // Ratios with too many phases.
  soxr* soxr_ = nullptr;
  std::vector<float> pending_;  // input gathered into blocks: the card hands over small runs
  std::string error_;
};

}  // namespace host
