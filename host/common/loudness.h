// Loudness of 16-bit stereo sound: integrated loudness (EBU R 128) and sample peak.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

namespace host {

class LoudnessMeter {
 public:
  LoudnessMeter() = default;
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  void Add(const int16_t* stereo, size_t frames, double rate_hz);
  // LUFS; nothing for silence or sound too short to measure.
  std::optional<double> IntegratedLufs() const;
  double peak() const { return peak_; }  // 0..1 of full scale

 private:
  void* state_ = nullptr;  // ebur128_state, libebur128's (its header stays out of this one)
  unsigned long rate_hz_ = 0;
  double peak_ = 0;
};

// The reference loudness of track gain tags: a gain of G dB brings the sound to it.
constexpr double kReplayGainReferenceLufs = -18.0;

}  // namespace host
