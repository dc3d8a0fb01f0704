// The web host's runs: still (as fast as it can, one picture kept) and live (paced).
#include "host/web/web_host.h"

#include <cstring>

#include "host/common/show_level.h"
#include "host/headless/headless.h"
#include "intro/intro.h"
#include "pc/clock.h"
#include "pc/machine_control.h"

namespace web {
namespace {

// A whole number of decimal digits only; values past 10^18 count as 10^18 (the messages
// repeat the number as the address gave it).
std::optional<uint64_t> Whole(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = std::min<uint64_t>(v * 10 + uint64_t(c - '0'), 1000000000000000000ull);
  }
  return v;
}

// The text as the address gave it, kept short and printable for a message.
std::string Shown(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 24)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (s.size() > 24) out += "...";
  return out;
}

}  // namespace

uint64_t FurthestFrame() { return Pacer::FrameAt(kFurthestSeconds * pc::kClockHz); }

StillRequest ParseStill(std::string_view frame, std::optional<std::string_view> esc) {
  StillRequest r;
  const std::optional<uint64_t> f = Whole(frame);
  const std::optional<uint64_t> e = esc ? Whole(*esc) : std::optional<uint64_t>(kDefaultEscFrame);
  if (!f || *f == 0) {
    r.refusal = "frame=" + Shown(frame) + ": the frame must be a whole number from 1";
  } else if (!e || *e == 0) {
    r.refusal = "esc=" + Shown(*esc) + ": the Esc frame must be a whole number from 1";
  } else if (*f > *e + kClosingFrames) {
    r.refusal = "frame " + Shown(frame) + ": with Esc at frame " + std::to_string(*e) +
                " the show ends at frame " + std::to_string(*e + kClosingFrames);
  } else if (*f > FurthestFrame()) {
    r.refusal = "frame " + Shown(frame) + ": a still goes up to frame " +
                std::to_string(FurthestFrame()) + " (" + std::to_string(kFurthestSeconds / 60) +
                " minutes into the show)";
  } else {
    r.frame = *f;
    r.esc_frame = *e;
  }
  return r;
}

Moment ParseMoment(std::string_view seconds) {
  Moment m;
  const size_t dot = seconds.find('.');
  const std::string_view whole = seconds.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : seconds.substr(dot + 1);
  const std::optional<uint64_t> w = Whole(whole);
  const std::optional<uint64_t> f = fraction.empty() ? std::optional<uint64_t>(0) : Whole(fraction);
  if (!w || !f || fraction.size() > 6 || (dot != std::string_view::npos && fraction.empty())) {
    m.refusal = "at=" + Shown(seconds) + ": the moment must be a number of seconds from 0, " +
                "such as 12 or 12.5";
    return m;
  }
  uint64_t scale = 1;
  for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  if (*w > kFurthestSeconds || (*w == kFurthestSeconds && *f > 0)) {
    m.refusal = "at=" + Shown(seconds) + ": a link goes up to " + std::to_string(kFurthestSeconds) +
                " seconds into the show";
    return m;
  }
  m.clocks = *w * pc::kClockHz + *f * pc::kClockHz / scale;
  return m;
}

void Host::Breathe() {
  if (!breathe_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - breathed_ < kBreathe) return;
  breathe_();
  breathed_ = std::chrono::steady_clock::now();
}

void Host::Reset() {
  pacer_.Reset();
  frame_pacer_.Reset();
  show_mixed_ = false;
  keys_ = KeyQueue{};  // keys of an earlier run are not this one's
  crc_ = host::ShowCrc{};
  begun_ = false;
  head_ = count_ = 0;
  shown_ = kPending + 1;
  newest_frame_ = 0;
  line_.clear();
  kept_.line.clear();
  kept_.frame = pc::Frame{};
}

void Host::MakePicture(const pc::Frame& f, Picture& out) {
  pc::FrameToRgb(f, rgb_, out.width, out.height);
  out.number = f.number;
  out.time_clocks = f.time_clocks;
  out.rgba.resize(rgb_.size() * 4);
  uint8_t* d = out.rgba.data();
  for (uint32_t p : rgb_) {
    d[0] = uint8_t(p >> 16);
    d[1] = uint8_t(p >> 8);
    d[2] = uint8_t(p);
    d[3] = 0xFF;
    d += 4;
  }
}

// The frame's own state, copied: the machine's memory moves on after the call.
void Host::KeepFrame(const pc::Frame& f) {
  KeptFrame& k = kept_;
  k.frame = f;
  if (f.graphics) {
    k.pixels.assign(f.pixels, f.pixels + pc::kGraphicsWidth * pc::kGraphicsHeight);
    k.palette.assign(f.palette, f.palette + 768);
    k.frame.pixels = k.pixels.data();
    k.frame.palette = k.palette.data();
  } else {
    k.text.assign(f.text, f.text + 32 * 1024);
    k.frame.text = k.text.data();
  }
  int w = 0, h = 0;
  pc::FrameToRgb(k.frame, rgb_, w, h);
  k.line = crc_.Line(f.number, host::PictureCrc(rgb_));
}

int Host::RunStill(uint64_t frame, uint64_t esc_frame) {
  Reset();
  sound_.Start(0);
  headless::Options o;
  o.config = machine_;
  o.keys = {{esc_frame, 0x01}};
  // The run stops after frame `frame`; a show that ends sooner holds its final frame.
  breathed_ = std::chrono::steady_clock::now();
  o.on_frame = [this, frame](const pc::Frame& f) {
    if (f.number >= frame || !pc::ProgramRunning()) KeepFrame(f);
    Breathe();
  };
  o.config.host.card.audio = [this](const int16_t* s, size_t n, double) { crc_.AddAudio(s, n); };
  o.max_frames = frame == 0 ? 1 : frame;
  o.capture_stderr = false;
  running_ = true;
  const headless::Result r = headless::Run(IntroMain, o);
  running_ = false;
  line_ = kept_.line;
  Picture& p = ring_[0];
  if (kept_.frame.number != 0 && !line_.empty()) {
    MakePicture(kept_.frame, p);
    shown_ = 0;
  }
  return r.exit_code;
}

void Host::OnLiveFrame(const pc::Frame& f) {
  if (seeking_) {
    if (f.time_clocks < start_clocks_) {
      Breathe();
      return;
    }
    // The first picture: the clock starts here, as at the show's start.
    seeking_ = false;
    pacer_.Reset();
    frame_pacer_.Reset();
  }
  // Pictures wait in a ring beside the one on screen.
  // MayRun keeps count_ below kPending, so the next slot is never the one on screen.
  const size_t slot = (head_ + count_) % ring_.size();
  MakePicture(f, ring_[slot]);
  ++count_;
  newest_frame_ = f.number;
  pacer_.OnPicture(f.time_clocks);
  while (!MayRun()) wait_();
  keys_.Deliver();  // a key arrives at the retrace the program was held at, or the next free one
}

int Host::RunLive(uint64_t start_clocks) {
  Reset();
  start_clocks_ = start_clocks;
  seeking_ = start_clocks > 0;
  breathed_ = std::chrono::steady_clock::now();
  sound_.BeginAt(start_clocks);
  sound_.set_gain(float(host::kShowGain));  // as loud as the films, as on the desktop
  headless::Options o;
  o.config = machine_;
  o.on_frame = [this](const pc::Frame& f) { OnLiveFrame(f); };
  o.config.host.card.audio = [this](const int16_t* s, size_t n, double rate) {
    sound_.Add(s, n, rate);
  };
  o.capture_stderr = false;
  running_ = true;
  const headless::Result r = headless::Run(IntroMain, o);
  running_ = false;
  seeking_ = false;
  return r.exit_code;
}

const Picture* Host::Current() {
  if (shown_ > kPending && count_ > 0) {  // the first picture at once, due or not
    shown_ = head_;
    head_ = (head_ + 1) % ring_.size();
    --count_;
  }
  if (show_mixed_) return &mixed_;
  return shown_ <= kPending ? &ring_[shown_] : nullptr;
}

void Host::Refresh() {
  if (Current() == nullptr) return;
  const host::PacedPick pick = frame_pacer_.Refresh(pacer_.ShowTime(), blend_);
  // The picked picture goes on screen; those before it are skipped. Until the clock
  // reaches the first made picture, that one stays.
  while (count_ > 0 && ring_[head_].number <= pick.frame) {
    shown_ = head_;
    head_ = (head_ + 1) % ring_.size();
    --count_;
  }
  show_mixed_ = false;
  const Picture& base = ring_[shown_];
  if (pick.weight == 0 || count_ == 0 || base.number != pick.frame) return;
  const Picture& next = ring_[head_];
  if (next.number != pick.next || next.width != base.width || next.height != base.height) return;
  mixed_.number = base.number;
  mixed_.time_clocks = base.time_clocks;
  mixed_.width = base.width;
  mixed_.height = base.height;
  mixed_.rgba.resize(base.rgba.size());
  const uint32_t wb = pick.weight, wa = host::kBlendWeightOne - wb;
  for (size_t i = 0; i < base.rgba.size(); ++i)
    mixed_.rgba[i] = uint8_t((base.rgba[i] * wa + next.rgba[i] * wb + 128) >> 8);
  show_mixed_ = true;
}

}  // namespace web
