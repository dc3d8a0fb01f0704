// The pacing rule: which show frame each display refresh shows.
#include "host/common/frame_pacing.h"

#include "pc/clock.h"
#include "pc/vga.h"

namespace host {

bool ParsePresentMode(std::string_view text, PresentMode& mode) {
  static constexpr struct {
    std::string_view name;
    PresentMode mode;
  } kModes[] = {{"auto", PresentMode::Auto},
                {"even", PresentMode::Even},
                {"blend", PresentMode::Blend},
                {"vrr", PresentMode::Vrr}};
  for (const auto& m : kModes) {
    if (m.name == text) {
      mode = m.mode;
      return true;
    }
  }
  return false;
}

const char* PresentModeName(PresentMode mode) {
  switch (mode) {
    case PresentMode::Auto: return "auto";
    case PresentMode::Even: return "even";
    case PresentMode::Blend: return "blend";
    case PresentMode::Vrr: return "vrr";
  }
  return "auto";
}

bool ParseRefreshRate(std::string_view text, RefreshRate& rate) {
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (whole.empty() || whole.size() > 4 || fraction.size() > 3) return false;
  if (dot != std::string_view::npos && fraction.empty()) return false;
  uint64_t num = 0, den = 1;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    num = num * 10 + uint64_t(c - '0');
  }
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
    num = num * 10 + uint64_t(c - '0');
    den *= 10;
  }
  if (num < den || num > 1000 * den) return false;  // 1 to 1000 Hz
  while (den > 1 && num % 10 == 0) {
    num /= 10;
    den /= 10;
  }
  rate = RefreshRate{num, den};
  return true;
}

std::string RefreshRateText(const RefreshRate& rate) {
  std::string text = std::to_string(rate.num / rate.den);
  if (rate.den > 1) {
    std::string fraction = std::to_string(rate.num % rate.den + rate.den).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
  }
  return text;
}

uint64_t RefreshTime(const RefreshRate& rate, uint64_t r) {
  // r / (num / den) seconds, exactly, rounded down to a clock unit.
  return uint64_t((unsigned __int128)r * rate.den * pc::kClockHz / rate.num);
}

uint64_t FrameTime(uint64_t n) { return pc::RetraceStart(n + 1); }

uint64_t FrameDueAt(uint64_t t_clocks) {
  // RetraceStart is exact and increasing; start from the rate's estimate and correct it.
  uint64_t k = uint64_t((unsigned __int128)t_clocks * 125875 / (uint64_t(pc::kClockHz) * 1796));
  while (k > 0 && pc::RetraceStart(k) > t_clocks) --k;
  while (pc::RetraceStart(k + 1) <= t_clocks) ++k;
  return k == 0 ? 0 : k - 1;  // retrace k shows frame k - 1
}

PacedPick FramePacer::Refresh(uint64_t t_clocks, bool blend) {
  const uint64_t due = FrameDueAt(t_clocks);
  uint64_t frame = last_;
  if (due > last_ + kResyncFrames || last_ == 0) {
    frame = due;  // the start, or a stall: carry on from the clock
  } else if (due > last_) {
    // One frame further, or two (one skipped) unless the refresh before skipped one.
    frame = last_ + ((due >= last_ + 2 && !skipped_) ? 2 : 1);
  }
  skipped_ = last_ != 0 && frame >= last_ + 2;
  last_ = frame;
  PacedPick pick;
  pick.frame = frame;
  if (blend && frame > 0 && frame == due) {
    const uint64_t from = FrameTime(frame), to = FrameTime(frame + 1);
    pick.weight = uint32_t((t_clocks - from) * kBlendWeightOne / (to - from));
    if (pick.weight > 0) pick.next = frame + 1;
  }
  return pick;
}

}  // namespace host
