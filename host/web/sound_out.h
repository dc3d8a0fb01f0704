// The card's output handed to the page: resampled from the card's rate to the audio
// context's, as interleaved stereo floats the page's audio worklet plays as they come.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace web {

// Linear interpolation on an exact time grid. The card's rate is 617400/N Hz (N active
// voices); its samples and the output's sit at integer instants in units of
// 1/(617400 * output rate) s, so the output stays on emulated time however long it runs
// and whatever N does: output frame j is the card's signal at j / output rate seconds.
// A stream may begin later than its start (a link into the show): the frames before that
// instant are computed on the same grid and not handed over.
class SoundOut {
 public:
  static constexpr uint32_t kCardClockHz = 617400;

  // Output rate in Hz (the audio context's); 0 drops the sound. Starts the stream afresh,
  // with what was held since Hold.
  void Start(uint32_t output_rate_hz);
  // The rate is not known yet (the page makes its audio context on the visitor's
  // gesture): the card's frames are kept as they come until Start (those before the
  // stream's beginning only as far as the interpolation needs them).
  void Hold();
  // The output frames handed over begin at emulated time t (clock units after the
  // stream's start; 0 for all of it). Set before the card's first frame; kept by Start.
  void BeginAt(uint64_t t_clocks);
  // A factor on every output sample from now on (1: the card's own level).
  void set_gain(float gain) { scale_ = gain / 32768.0f; }
  // The card's frames at rate_hz (617400/N) as they are produced.
  void Add(const int16_t* stereo, size_t frames, double rate_hz);

  // Frames waiting for the page (interleaved left, right in -1..1), and their hand-over.
  const float* data() const { return out_.data(); }
  size_t frames() const { return out_.size() / 2; }
  void Clear() { out_.clear(); }
  // The index after the newest output frame made (handed over or not), counted from the
  // stream's start, and the index of the first one handed over (BeginAt's instant).
  uint64_t produced() const { return next_out_; }
  uint64_t first_frame() const { return first_out_; }
  uint32_t output_rate() const { return rate_; }

 private:
  // The card's frames at instants first_at, first_at + voices, ... (units of 1/617400 s).
  void Mix(const int16_t* stereo, size_t frames, uint64_t voices, uint64_t first_at);

  uint32_t rate_ = 0;
  float scale_ = 1.0f / 32768;  // a card sample to the output's -1..1, with the gain
  uint64_t begin_clocks_ = 0;
  uint64_t begin_card_ = 0;  // the same instant in units of 1/617400 s, rounded down
  uint64_t first_out_ = 0;   // the first output frame at or after it
  uint64_t next_out_ = 0;    // index of the next output frame
  bool have_last_ = false;   // the card's previous frame, the left end of the next span
  uint64_t last_at_ = 0;     // its instant, in units of 1/617400 s
  float last_[2] = {0, 0};
  std::vector<float> out_;
  struct Held {
    uint64_t voices;
    uint64_t first_at;  // instant of its first frame
    std::vector<int16_t> stereo;
  };
  bool held_any_ = false;  // the instant of the newest held frame
  uint64_t held_last_at_ = 0;
  bool holding_ = false;
  std::vector<Held> held_;
};

}  // namespace web
