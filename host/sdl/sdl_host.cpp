// The desktop host: window, audio device, keyboard, pacing, and the text left at exit.
#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/common/png_writer.h"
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
constexpr double kRepeatPauseSeconds = 5;  // the end screen stays this long in kiosk mode

// Keeps what a library prints on stderr out of sight while it probes devices.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

struct PendingFrame {
  double due = 0;  // emulated seconds at which the picture appears
  uint64_t number = 0;
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};

class Desktop {
 public:
  explicit Desktop(const DesktopOptions& options) : options_(options) {}
  int Run(void (*entry)());

 private:
  void InitVideo();
  void InitAudio();
  void OnFrame(const pc::Frame& f);
  void OnAudio(const int16_t* stereo, size_t frames, double rate_hz);
  void PollEvents();
  void Convert(const pc::Frame& f, PendingFrame& out);
  void Show(const PendingFrame& f);
  void SaveShownFrame();
  void Volume(int16_t* samples, size_t count) const;
  bool PauseBetweenShows();
  // Wall-clock instant at which emulated time t is shown and heard.
  std::chrono::steady_clock::time_point Due(double t) const;
  void FollowAudioClock();
  void Shutdown();

  DesktopOptions options_;
  bool has_display_ = false;
  Presenter window_;
  PendingFrame shown_;  // the picture on screen, for F12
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
  // The window's class, which the desktop entry names, whatever the program file is called.
  setenv("SDL_VIDEO_X11_WMCLASS", "snowstar", 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", "snowstar", 0);
  bool ok;
  {
    QuietStderr quiet;  // the video libraries' own complaints while probing
    ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  if (!ok) {
    std::fprintf(stderr, "snowstar: cannot open the display: %s\n", SDL_GetError());
    return;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  has_display_ = driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
  if (!has_display_) {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wl || !*wl)) {
      std::fprintf(stderr, "snowstar: cannot open the display: no display is set (DISPLAY and WAYLAND_DISPLAY are empty)\n");
    } else {
      std::fprintf(stderr, "snowstar: cannot open the display: the video driver '%s' has none\n", driver ? driver : "");
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return;
  }
  if (!window_.Open(options_.fullscreen, options_.scale)) {
    std::fprintf(stderr, "snowstar: cannot open a window: %s\n", SDL_GetError());
    has_display_ = false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

void Desktop::InitAudio() {
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  std::string reason;
  {
    QuietStderr quiet;  // the sound libraries' own complaints while probing
    const bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (ok) audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audio_ == 0) {
      reason = SDL_GetError();
      // No sound server or device: play into SDL's dummy device, which keeps real-time pace.
      if (ok) SDL_QuitSubSystem(SDL_INIT_AUDIO);
      SDL_AudioQuit();
      if (SDL_AudioInit("dummy") == 0) {
        audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
      }
    }
  }
  if (!reason.empty()) std::fprintf(stderr, "snowstar: no audio device (%s); the show runs silent\n", reason.c_str());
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
        Volume(convert_buf_.data(), size_t(got) / 2);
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
    Volume(convert_buf_.data(), size_t(got) / 2);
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
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) window_.Resized();
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const SDL_Scancode sc = e.key.keysym.scancode;
        const bool press = e.type == SDL_KEYDOWN && !e.key.repeat;
        if ((sc == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)) || sc == SDL_SCANCODE_F11) {
          if (press) window_.ToggleFullscreen();
          break;
        }
        if (sc == SDL_SCANCODE_F12) {
          if (press) SaveShownFrame();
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

void Desktop::Show(const PendingFrame& f) {
  window_.Show(f.argb.data(), f.width, f.height);
  shown_.number = f.number;
  shown_.width = f.width;
  shown_.height = f.height;
  shown_.argb.assign(f.argb.begin(), f.argb.end());
}

// F12: the picture on screen, exactly as the display made it (320x200 or 720x400), as a
// PNG in the current folder, named by its frame number.
void Desktop::SaveShownFrame() {
  if (shown_.argb.empty()) return;
  namespace fs = std::filesystem;
  char base[48];
  std::snprintf(base, sizeof base, "snowstar-%05llu", static_cast<unsigned long long>(shown_.number));
  std::string name = std::string(base) + ".png";
  std::error_code ec;
  for (int n = 2; fs::exists(name, ec) && n < 1000; ++n) name = std::string(base) + "-" + std::to_string(n) + ".png";
  std::string error;
  if (!SavePng(name, shown_.argb, shown_.width, shown_.height, error)) {
    std::fprintf(stderr, "snowstar: cannot save the picture: %s\n", error.c_str());
    return;
  }
  const fs::path where = fs::absolute(name, ec);
  std::fprintf(stderr, "snowstar: saved frame %llu (%dx%d) as %s\n", static_cast<unsigned long long>(shown_.number),
               shown_.width, shown_.height, (ec ? name : where.string()).c_str());
}

void Desktop::Volume(int16_t* samples, size_t count) const {
  const int v = options_.volume_percent;
  if (v >= 100) return;
  for (size_t i = 0; i < count; ++i) samples[i] = int16_t(samples[i] * v / 100);
}

void Desktop::Convert(const pc::Frame& f, PendingFrame& out) {
  out.number = f.number;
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

// Kiosk mode: the end screen stays a while, the window answering, before the next show.
// False when the window was closed meanwhile.
bool Desktop::PauseBetweenShows() {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(kRepeatPauseSeconds));
  while (!close_requested_ && std::chrono::steady_clock::now() < until) {
    PollEvents();
    if (!shown_.argb.empty()) window_.Show(shown_.argb.data(), shown_.width, shown_.height);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !close_requested_;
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
  int code = 0;
  for (;;) {
    pc::PowerOn(config);
    code = pc::RunProgram(entry);
    // Let the last pictures play out before the window closes.
    while (pending_count_ > 0) {
      std::this_thread::sleep_until(Due(pending_[pending_head_].due));
      Show(pending_[pending_head_]);
      pending_head_ = (pending_head_ + 1) % kPendingFrames;
      --pending_count_;
    }
    if (!options_.repeat || !has_display_ || code != 0 || close_requested_ || !PauseBetweenShows()) break;
    wall_anchored_ = false;  // the next show's clock starts afresh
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

int RunOnDesktop(void (*entry)(), const DesktopOptions& options) {
  Desktop desktop(options);
  return desktop.Run(entry);
}

}  // namespace host
