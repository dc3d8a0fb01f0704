// Resampling the card's output onto the audio context's rate.
#include "host/web/sound_out.h"

#include <algorithm>
#include <cmath>

#include "pc/clock.h"

namespace web {
namespace {

// The first output frame at or after emulated time t: ceil(t * rate / clock rate).
uint64_t OutputFrameAt(uint64_t t_clocks, uint32_t rate) {
  return uint64_t(((unsigned __int128)t_clocks * rate + pc::kClockHz - 1) / pc::kClockHz);
}

}  // namespace

void SoundOut::Start(uint32_t output_rate_hz) {
  rate_ = output_rate_hz;
  first_out_ = OutputFrameAt(begin_clocks_, rate_);
  next_out_ = 0;
  have_last_ = false;
  last_at_ = 0;
  out_.clear();
  const bool held = holding_;
  holding_ = false;
  if (held)
    for (const Held& h : held_) Mix(h.stereo.data(), h.stereo.size() / 2, h.voices, h.first_at);
  held_.clear();
  held_any_ = false;
}

void SoundOut::Hold() {
  Start(0);
  holding_ = true;
}

void SoundOut::BeginAt(uint64_t t_clocks) {
  begin_clocks_ = t_clocks;
  begin_card_ = uint64_t((unsigned __int128)t_clocks * kCardClockHz / pc::kClockHz);
  first_out_ = OutputFrameAt(t_clocks, rate_);
}

void SoundOut::Add(const int16_t* stereo, size_t frames, double rate_hz) {
  if (frames == 0 || !(rate_hz > 0)) return;
  const uint64_t voices = std::max<uint64_t>(1, uint64_t(std::llround(kCardClockHz / rate_hz)));
  if (holding_) {
    // Each frame one period of its own rate after the one before; the first at instant 0.
    const uint64_t first_at = held_any_ ? held_last_at_ + voices : 0;
    const uint64_t last_at = first_at + (frames - 1) * voices;
    held_any_ = true;
    held_last_at_ = last_at;
    if (last_at < begin_card_) {
      // All before the stream's beginning: only the newest frame matters, as the left
      // end of the span that reaches it.
      const int16_t* f = stereo + 2 * (frames - 1);
      held_.assign(1, Held{voices, last_at, {f[0], f[1]}});
      return;
    }
    if (held_.empty() || held_.back().voices != voices) held_.push_back({voices, first_at, {}});
    held_.back().stereo.insert(held_.back().stereo.end(), stereo, stereo + 2 * frames);
    return;
  }
  Mix(stereo, frames, voices, have_last_ ? last_at_ + voices : 0);
}

void SoundOut::Mix(const int16_t* stereo, size_t frames, uint64_t voices, uint64_t first_at) {
  if (rate_ == 0 || frames == 0) return;
  const uint64_t out_step = kCardClockHz;  // grid units between two output frames
  size_t i = 0;
  if (!have_last_) {
    // The stream's first frame: output begins at the first instant at or after it (and
    // not before the stream's beginning).
    last_[0] = stereo[0] * scale_;
    last_[1] = stereo[1] * scale_;
    last_at_ = first_at;
    have_last_ = true;
    next_out_ = std::max(first_out_, (first_at * rate_ + out_step - 1) / out_step);
    i = 1;
  }
  for (; i < frames; ++i) {
    const uint64_t from = last_at_ * rate_, t = (last_at_ + voices) * rate_;
    const float l = stereo[2 * i] * scale_, r = stereo[2 * i + 1] * scale_;
    // Every output instant in [from, t] not made yet.
    for (uint64_t at = next_out_ * out_step; at <= t; at = ++next_out_ * out_step) {
      const float w = float(double(at - from) / double(t - from));
      out_.push_back(last_[0] + (l - last_[0]) * w);
      out_.push_back(last_[1] + (r - last_[1]) * w);
    }
    last_at_ += voices;
    last_[0] = l;
    last_[1] = r;
  }
}

}  // namespace web
