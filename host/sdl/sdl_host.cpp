// The desktop host: window, audio device, keyboard, pacing, and the text left at exit.
#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/common/text_dump.h"
#include "host/sdl/keymap.h"
#include "host/sdl/presenter.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/vga.h"

namespace host {
namespace {

constexpr double kLeadSeconds = 0.040;  // emulated time kept ahead of the picture shown
constexpr double kLateSeconds = 0.25;   // further behind than this: start the clock afresh
constexpr double kNudgeSeconds = 0.0005;  // per frame, to follow the audio device's clock
constexpr size_t kPendingFrames = 4;    // pictures waiting for their moment
constexpr uint8_t kEscMake = 0x01;

struct PendingFrame {
  double due = 0;  // emulated seconds at which the picture appears
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};

class Desktop {
 public:
  int Run(void (*entry)());

 private:
  void InitVideo();
  void InitAudio();
  void OnFrame(const pc::Frame& f);
  void OnAudio(const int16_t* stereo, size_t frames, double rate_hz);
  void PollEvents();
  void Convert(const pc::Frame& f, PendingFrame& out);
  void Show(const PendingFrame& f) { window_.Show(f.argb.data(), f.width, f.height); }
  // Wall-clock instant at which emulated time t is shown and heard.
  std::chrono::steady_clock::time_point Due(double t) const;
  void FollowAudioClock();
  void Shutdown();

  bool has_display_ = false;
  Presenter window_;
  bool close_requested_ = false;

  SDL_AudioDeviceID audio_ = 0;
  SDL_AudioSpec have_{};
  SDL_AudioStream* stream_ = nullptr;
  double stream_rate_ = 0;
  double bytes_per_second_ = 0;
  bool audio_flowing_ = false;  // the card has handed over sound

  bool wall_anchored_ = false;
  std::chrono::steady_clock::time_point wall_start_;
  double wall_start_emu_ = 0;

  std::array<PendingFrame, kPendingFrames> pending_{};
  size_t pending_head_ = 0, pending_count_ = 0;
  std::vector<int16_t> convert_buf_;
};

void Desktop::InitVideo() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
  const char* driver = SDL_GetCurrentVideoDriver();
  has_display_ = driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
  if (!has_display_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Desktop::InitAudio() {
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (ok) {
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  }
  if (audio_ == 0) {
    // No sound server or device: play into SDL's dummy device, which keeps real-time pace.
    if (ok) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_AudioQuit();
    if (SDL_AudioInit("dummy") == 0) {
      audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
  }
  if (audio_ != 0) {
    bytes_per_second_ = double(have_.freq) * have_.channels * SDL_AUDIO_BITSIZE(have_.format) / 8;
    SDL_PauseAudioDevice(audio_, 0);
  }
}

void Desktop::OnAudio(const int16_t* stereo, size_t frames, double rate_hz) {
  if (audio_ == 0 || frames == 0) return;
  audio_flowing_ = true;
  if (!stream_ || rate_hz != stream_rate_) {
    if (stream_) {
      // Keep what the old rate still holds, then start the new conversion.
      SDL_AudioStreamFlush(stream_);
      convert_buf_.resize(16384);
      int got;
      while ((got = SDL_AudioStreamGet(stream_, convert_buf_.data(), int(convert_buf_.size() * 2))) > 0) {
        SDL_QueueAudio(audio_, convert_buf_.data(), uint32_t(got));
      }
      SDL_FreeAudioStream(stream_);
    }
    stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, int(rate_hz + 0.5), have_.format, have_.channels,
                                 have_.freq);
    stream_rate_ = rate_hz;
    if (!stream_) return;
  }
  SDL_AudioStreamPut(stream_, stereo, int(frames * 4));
  const int avail = SDL_AudioStreamAvailable(stream_);
  if (avail <= 0) return;
  convert_buf_.resize(size_t(avail) / 2 + 1);
  const int got = SDL_AudioStreamGet(stream_, convert_buf_.data(), avail);
  if (got > 0) {
    SDL_QueueAudio(audio_, convert_buf_.data(), uint32_t(got));
  }
}

std::chrono::steady_clock::time_point Desktop::Due(double t) const {
  return wall_start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(t - wall_start_emu_));
}

// Pictures follow the wall clock; sound follows the device's own clock. Keeping the
// device's queue near the lead holds the two together: a growing queue means the wall
// clock runs ahead of the device, a draining one that it lags.
void Desktop::FollowAudioClock() {
  if (audio_ == 0 || !audio_flowing_ || bytes_per_second_ <= 0) return;
  const double queued = double(SDL_GetQueuedAudioSize(audio_)) / bytes_per_second_;
  const auto nudge = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(kNudgeSeconds));
  if (queued > 2 * kLeadSeconds) wall_start_ += nudge;
  if (queued < kLeadSeconds / 4) wall_start_ -= nudge;
}

void Desktop::PollEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        if (close_requested_) {
          // A second close: the user wants out now.
          Shutdown();
          std::_Exit(0);
        }
        close_requested_ = true;
        pc::KeyEvent(kEscMake);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const SDL_Scancode sc = e.key.keysym.scancode;
        if (e.type == SDL_KEYDOWN && sc == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
          if (!e.key.repeat) window_.ToggleFullscreen();
          break;
        }
        const uint8_t make = XtMakeCode(sc);
        if (make) pc::KeyEvent(e.type == SDL_KEYDOWN ? make : uint8_t(make | 0x80));
        break;
      }
      default:
        break;
    }
  }
}

void Desktop::Convert(const pc::Frame& f, PendingFrame& out) {
  if (f.graphics) {
    out.width = pc::kGraphicsWidth;
    out.height = pc::kGraphicsHeight;
    out.argb.resize(size_t(out.width) * out.height);
    IndexedToArgb(f.pixels, f.palette, out.argb.data(), int(out.argb.size()));
  } else {
    pc::FrameToRgb(f, out.argb, out.width, out.height);
    for (auto& p : out.argb) p |= 0xFF000000u;
  }
}

void Desktop::OnFrame(const pc::Frame& f) {
  using Clock = std::chrono::steady_clock;
  PollEvents();
  const double emu_now = double(f.time) / pc::kClockHz;
  Clock::time_point now = Clock::now();
  if (!wall_anchored_ || now - Due(emu_now) > std::chrono::duration<double>(kLateSeconds)) {
    // First picture, or far behind (a stall, a debugger): carry on from here.
    wall_anchored_ = true;
    wall_start_ = now;
    wall_start_emu_ = emu_now;
  }
  FollowAudioClock();
  if (has_display_ && !window_.IsOpen() && !window_.Open()) has_display_ = false;
  if (has_display_) {
    PendingFrame& slot = pending_[(pending_head_ + pending_count_) % kPendingFrames];
    Convert(f, slot);
    slot.due = emu_now;
    ++pending_count_;
  }
  // Show what is due; go on emulating once emulated time is no more than the lead ahead.
  const Clock::time_point resume = Due(emu_now - kLeadSeconds);
  for (;;) {
    now = Clock::now();
    while (pending_count_ > 0 && Due(pending_[pending_head_].due) <= now) {
      Show(pending_[pending_head_]);
      pending_head_ = (pending_head_ + 1) % kPendingFrames;
      --pending_count_;
    }
    if (now >= resume && pending_count_ < kPendingFrames) break;
    Clock::time_point wake = resume;
    if (pending_count_ > 0) wake = std::min(wake, Due(pending_[pending_head_].due));
    if (wake > now) std::this_thread::sleep_until(wake);
    PollEvents();
  }
}

void Desktop::Shutdown() {
  if (stream_) SDL_FreeAudioStream(stream_);
  stream_ = nullptr;
  if (audio_) SDL_CloseAudioDevice(audio_);
  audio_ = 0;
  window_.Close();
  SDL_Quit();
}

int Desktop::Run(void (*entry)()) {
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  if (SDL_Init(SDL_INIT_EVENTS) != 0) std::fprintf(stderr, "snowstar: %s\n", SDL_GetError());
  InitVideo();
  InitAudio();

  pc::Config config;
  config.host.has_display = has_display_;
  config.host.present = [this](const pc::Frame& f) { OnFrame(f); };
  config.host.audio = [this](const int16_t* s, size_t n, double rate) { OnAudio(s, n, rate); };
  pc::PowerOn(config);
  const int code = pc::RunProgram(entry);

  // Let the last pictures play out before the window closes.
  while (pending_count_ > 0) {
    std::this_thread::sleep_until(Due(pending_[pending_head_].due));
    Show(pending_[pending_head_]);
    pending_head_ = (pending_head_ + 1) % kPendingFrames;
    --pending_count_;
  }
  const pc::Frame last = pc::VgaCurrentFrame();
  const std::string text = TextScreenToTerminal(last, isatty(STDOUT_FILENO) != 0);
  pc::PowerOff();
  Shutdown();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return code;
}

}  // namespace

int RunOnDesktop(void (*entry)()) {
  Desktop desktop;
  return desktop.Run(entry);
}

}  // namespace host
