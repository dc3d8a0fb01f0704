// Pacing arithmetic of the web host.
#include "host/web/pacer.h"

#include <algorithm>
#include <cmath>

#include "pc/clock.h"
#include "pc/vga.h"

namespace web {
namespace {

constexpr uint64_t Seconds(double s) { return uint64_t(s * pc::kClockHz); }

}  // namespace

void Pacer::Reset() { *this = Pacer{}; }

void Pacer::FollowSound(uint64_t played, uint64_t produced, uint32_t rate_hz,
                        double since_report_s) {
  if (rate_hz == 0) return;
  // Between two reports the worklet goes on playing what it holds, but no further.
  const double extra = std::clamp(since_report_s, 0.0, 0.1) * rate_hz;
  const uint64_t frames = std::min<uint64_t>(played + uint64_t(extra), std::max(played, produced));
  // Output frame j is the sound at j / rate_hz seconds: the exact product keeps it on time.
  show_ = uint64_t((unsigned __int128)frames * pc::kClockHz / rate_hz);
  wall_anchored_ = false;  // a later fallback to the wall clock starts from here
}

void Pacer::FollowWall(double now_ms) {
  const auto emu = [&] {
    return wall_anchor_emu_ + Seconds(std::max(0.0, now_ms - wall_anchor_ms_) / 1000.0);
  };
  if (resume_ && wall_anchored_) {
    wall_anchor_ms_ = now_ms;
    wall_anchor_emu_ = std::min(show_, newest_);
  } else if (!wall_anchored_ || emu() > newest_ + Seconds(kLateSeconds)) {
    wall_anchored_ = true;
    wall_anchor_ms_ = now_ms;
    wall_anchor_emu_ = newest_;
  }
  resume_ = false;
  show_ = emu();
}

bool Pacer::MayRun() const { return newest_ < show_ + Seconds(kLeadSeconds); }

uint64_t Pacer::FrameAt(uint64_t t) {
  // RetraceStart is exact and increasing; start from the rate's estimate and correct it.
  uint64_t k = uint64_t((unsigned __int128)t * 125875 / (uint64_t(pc::kClockHz) * 1796));
  while (k > 0 && pc::RetraceStart(k) > t) --k;
  while (pc::RetraceStart(k + 1) <= t) ++k;
  return k;
}

}  // namespace web
