// Resampling the card's output onto the audio context's rate.
#include "host/web/sound_out.h"

#include <algorithm>
#include <cmath>

namespace web {

void SoundOut::Start(uint32_t output_rate_hz) {
  rate_ = output_rate_hz;
  next_out_ = 0;
  have_last_ = false;
  last_time_ = 0;
  out_.clear();
  const bool held = holding_;
  holding_ = false;
  if (held)
    for (const Held& h : held_) Add(h.stereo.data(), h.stereo.size() / 2, h.rate_hz);
  held_.clear();
}

void SoundOut::Hold() {
  Start(0);
  holding_ = true;
}

void SoundOut::Add(const int16_t* stereo, size_t frames, double rate_hz) {
  if (holding_) {
    if (held_.empty() || held_.back().rate_hz != rate_hz) held_.push_back({rate_hz, {}});
    held_.back().stereo.insert(held_.back().stereo.end(), stereo, stereo + 2 * frames);
    return;
  }
  if (rate_ == 0 || frames == 0 || !(rate_hz > 0)) return;
  const uint64_t voices = std::max<uint64_t>(1, uint64_t(std::llround(kCardClockHz / rate_hz)));
  const uint64_t in_step = voices * rate_;  // grid units between two card frames
  const uint64_t out_step = kCardClockHz;   // grid units between two output frames
  size_t i = 0;
  if (!have_last_) {
    // The first frame of the stream sits at instant 0.
    last_[0] = stereo[0] / 32768.0f;
    last_[1] = stereo[1] / 32768.0f;
    last_time_ = 0;
    have_last_ = true;
    i = 1;
  }
  for (; i < frames; ++i) {
    const uint64_t t = last_time_ + in_step;
    const float l = stereo[2 * i] / 32768.0f, r = stereo[2 * i + 1] / 32768.0f;
    // Every output instant in (last_time_, t], and one at last_time_ itself at the start.
    for (uint64_t at = next_out_ * out_step; at <= t; at = ++next_out_ * out_step) {
      const float w = float(double(at - last_time_) / double(in_step));
      out_.push_back(last_[0] + (l - last_[0]) * w);
      out_.push_back(last_[1] + (r - last_[1]) * w);
    }
    last_time_ = t;
    last_[0] = l;
    last_[1] = r;
  }
}

}  // namespace web
