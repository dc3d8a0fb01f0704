// Which show frame each refresh of a display shows. The show makes 125875/1796 frames a
// second; a display refreshes at its own rate. At each refresh the frame due at that
// moment (by the sound's clock) goes up, so frames are dropped (a 60 Hz display) or held
// (120 or 144 Hz) evenly, and picture and sound never drift apart.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// How the hosts put frames on the display:
//   even   at each refresh the frame due then (dropped or repeated evenly)
//   blend  at each refresh the two frames around that moment, mixed by their weights
//   vrr    each frame presented at its own moment (a variable-refresh display shows it then)
//   auto   vrr where the display's rate is unknown or the show's own, else even
enum class PresentMode { Auto, Even, Blend, Vrr };

// "auto", "even", "blend" or "vrr"; false for anything else.
bool ParsePresentMode(std::string_view text, PresentMode& mode);
const char* PresentModeName(PresentMode mode);

// A display's refresh rate as an exact ratio of whole numbers (59.94 Hz is 5994/100).
struct RefreshRate {
  uint64_t num = 60;
  uint64_t den = 1;
};
// A rate in Hz from 1 to 1000, with at most three decimals ("60", "59.94", "143.856").
bool ParseRefreshRate(std::string_view text, RefreshRate& rate);
std::string RefreshRateText(const RefreshRate& rate);

// Emulated time (clock units) of refresh r of a display whose refresh 0 falls at time 0.
uint64_t RefreshTime(const RefreshRate& rate, uint64_t r);

// The moment frame n (counted from 1) reaches the screen: the retrace that ends its
// scan-out, RetraceStart(n + 1).
uint64_t FrameTime(uint64_t n);
// The frame on screen at emulated time t: the largest n with FrameTime(n) <= t (0 before
// the first).
uint64_t FrameDueAt(uint64_t t_clocks);

// What one refresh shows: `frame`, and with blending `next` mixed in at weight/256.
struct PacedPick {
  uint64_t frame = 0;  // 0: none yet
  uint64_t next = 0;   // frame + 1 when weight > 0
  uint32_t weight = 0;
};
constexpr uint32_t kBlendWeightOne = 256;

// The pacing rule, shared by the desktop host, the web host and snowstar-capture's
// listing. Refresh after refresh it picks the frame due then, but never goes back, skips
// at most one frame at a refresh, and never skips at two refreshes in a row: a clock that
// jitters catches up one frame at a time instead of dropping a run of frames. Only when
// the clock is more than kResyncFrames ahead (a stall) does it jump there.
class FramePacer {
 public:
  static constexpr uint64_t kResyncFrames = 8;

  void Reset() { *this = FramePacer{}; }
  // The refresh at emulated time t (from the sound's clock). With blend, the weight of
  // the following frame by where t falls between the two retraces.
  PacedPick Refresh(uint64_t t_clocks, bool blend);
  uint64_t last_frame() const { return last_; }

 private:
  uint64_t last_ = 0;
  bool skipped_ = false;  // the previous refresh skipped a frame
};

}  // namespace host
