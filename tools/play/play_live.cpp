// snowstar-play: live playback through the audio device with a status line.
#include "play_live.h"

#include <SDL.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <type_traits>
#include <vector>

#include "pc/clock.h"
#include "play_run.h"
#include "player/sequencer.h"
#include "player/song.h"

namespace play {

namespace {

// The audio library is opened only for live playback, so renders never map it and its
// many dependencies (they cost several megabytes of resident memory).
struct SdlApi {
  // The types come from the SDL header through decltype, so calls through this table are checked
  // like direct calls while the program keeps no link-time reference to the library.
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_Quit) Quit;
  decltype(&SDL_AudioInit) AudioInit;
  decltype(&SDL_AudioQuit) AudioQuit;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_QueueAudio) QueueAudio;
  decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize;
  decltype(&SDL_NewAudioStream) NewAudioStream;
  decltype(&SDL_FreeAudioStream) FreeAudioStream;
  decltype(&SDL_AudioStreamPut) AudioStreamPut;
  decltype(&SDL_AudioStreamGet) AudioStreamGet;
  decltype(&SDL_AudioStreamAvailable) AudioStreamAvailable;
};

// True only when the library opens and every symbol resolves. After false the table may be partly
// filled, so PlayLive then makes no call through it.
bool LoadSdl(SdlApi& api) {
  // RTLD_NOW binds the library's own references here, so an unresolved function shows as a null
  // handle now instead of stopping the program in the middle of a song.
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return false;
  bool ok = true;
  auto get = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
    ok = ok && fn != nullptr;
  };
  get(api.SetHint, "SDL_SetHint");
  get(api.InitSubSystem, "SDL_InitSubSystem");
  get(api.QuitSubSystem, "SDL_QuitSubSystem");
  get(api.Quit, "SDL_Quit");
  get(api.AudioInit, "SDL_AudioInit");
  get(api.AudioQuit, "SDL_AudioQuit");
  get(api.OpenAudioDevice, "SDL_OpenAudioDevice");
  get(api.CloseAudioDevice, "SDL_CloseAudioDevice");
  get(api.PauseAudioDevice, "SDL_PauseAudioDevice");
  get(api.QueueAudio, "SDL_QueueAudio");
  get(api.GetQueuedAudioSize, "SDL_GetQueuedAudioSize");
  get(api.NewAudioStream, "SDL_NewAudioStream");
  get(api.FreeAudioStream, "SDL_FreeAudioStream");
  get(api.AudioStreamPut, "SDL_AudioStreamPut");
  get(api.AudioStreamGet, "SDL_AudioStreamGet");
  get(api.AudioStreamAvailable, "SDL_AudioStreamAvailable");
  return ok;
}

// The handler does nothing but store this flag, which is all that is portable in a signal handler;
// the loop in PlayLive polls it on each pass.
volatile sig_atomic_t g_quit = 0;
void OnSignal(int) { g_quit = 1; }

// The terminal's settings at start, put back on every way out.
struct Terminal {
  // Set only after the terminal took the new mode, so saved holds valid settings whenever raw is
  // true.
  bool raw = false;
  bool status = false;
  termios saved{};
} g_term;

// Each flag is cleared once its part is undone, so the call at the end of PlayLive and the later
// one from atexit do not restore twice.
void RestoreTerminal() {
  if (g_term.raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_term.saved);
    g_term.raw = false;
  }
  if (g_term.status) {
    std::fputs("\033[?25h\n", stdout);  // cursor back, leave the status line standing
    std::fflush(stdout);
    g_term.status = false;
  }
}

void SetUpTerminal() {
  // Input and output are tested separately: with stdout piped there is no status line, but the
  // quit keys still work.
  g_term.status = isatty(STDOUT_FILENO) != 0;
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_term.saved) == 0) {
    termios t = g_term.saved;
    // Without ICANON keys arrive before Enter, and without ECHO they do not spoil the status line.
    // ISIG is left alone, so Ctrl-C normally still raises SIGINT.
    t.c_lflag &= tcflag_t(~(ICANON | ECHO));
    // With both values 0, read returns at once even when nothing was typed; otherwise QuitKey
    // would stall the playback loop.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) g_term.raw = true;
  }
  // Covers ways out that skip the end of PlayLive, such as a ProgramExit caught in main.
  std::atexit(RestoreTerminal);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  if (g_term.status) std::fputs("\033[?25l", stdout);
}

// q, Esc (alone, not the start of a key sequence) or Ctrl-C typed.
bool QuitKey() {
  // Outside raw mode a read could block the loop or swallow input meant for something else.
  if (!g_term.raw) return false;
  char buf[16];
  const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n <= 0) return false;
  // An arrow key sends several bytes starting with 27, such as 27 [ A, so only a read of exactly
  // one byte counts as Esc.
  if (n == 1 && buf[0] == 27) return true;
  for (ssize_t k = 0; k < n; k++) {
    if (buf[k] == 'q' || buf[k] == 'Q' || buf[k] == 3) return true;
  }
  return false;
}

// Whole seconds, rounded down: 125.9 s gives 2:05.
std::string Clock(uint64_t units) {
  const uint64_t s = units / pc::kClockHz;
  char b[32];
  std::snprintf(b, sizeof b, "%llu:%02llu", (unsigned long long)(s / 60),
                (unsigned long long)(s % 60));
  return b;
}

void ShowStatus(const std::string& title, uint64_t played, uint64_t total) {
  if (!g_term.status) return;
  static const char* const kBars[9] = {" ", "\u2581", "\u2582", "\u2583", "\u2584",
                                       "\u2585", "\u2586", "\u2587", "\u2588"};
  winsize ws{};
  int width = 80;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
  char pos[96];
  std::snprintf(pos, sizeof pos, "  ord %u/%u row %02u  %s/%s  ", CurrentOrder,
                SongInfo.SongLength, CurrentRow, Clock(played).c_str(),
                total ? Clock(total).c_str() : "?");
  const uint16_t n = SongInfo.UsedChannels > 32 ? 32 : SongInfo.UsedChannels;
  // One column stays free so that the line does not wrap, which would defeat the carriage return;
  // the 2 is for the brackets. At width 80 with 30 characters of position text and 4 channels, 80
  // - 1 - 30 - 4 - 2 leaves 43 for the title.
  int room = width - 1 - int(std::string(pos).size()) - n - 2;
  std::string t = title.empty() ? "(untitled)" : title;
  // Also keeps room from going negative, which as a size_t would become a huge length.
  if (room < 8) room = 8;
  if (int(t.size()) > room) t = t.substr(0, size_t(room));
  std::string line = "\r\033[K" + t + pos + "[";
  // Rounds up, so any sound shows at least the lowest bar: level 0 gives 0, 1 gives 71 / 64 = 1,
  // 32 gives 4 and 64 gives 8. Higher levels are held at 8, the last entry of kBars.
  for (uint16_t c = 0; c < n; c++) line += kBars[(Channels[c].Level * 8 + 63) / 64 > 8
                                                     ? 8
                                                     : (Channels[c].Level * 8 + 63) / 64];
  line += "]";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

// One sink for the whole program, built empty on first use. While it is empty, the host made by
// SinkHost drops the card's output.
AudioSink& CurrentSink() {
  static AudioSink sink;
  return sink;
}

bool PlayLive(const std::string& title, uint64_t total_time, std::string& error) {
  SdlApi sdl{};
  const bool have_sdl = LoadSdl(sdl);
  if (!have_sdl) std::fprintf(stderr, "snowstar-play: the audio library is missing; playing silently\n");
  // Must come before the audio start. SDL would otherwise catch SIGINT and SIGTERM itself and turn
  // them into events that this loop does not read.
  if (have_sdl) sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  bool audio = have_sdl && sdl.InitSubSystem(SDL_INIT_AUDIO) == 0;
  SDL_AudioSpec want{}, have{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  SDL_AudioDeviceID dev = 0;
  // Only the rate may differ from the request, so samples stay 16-bit stereo; the stream below
  // converts to whatever have.freq turns out to be.
  if (audio) dev = sdl.OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (have_sdl && dev == 0) {
    // No sound server or device: a device that consumes at real-time pace.
    if (audio) sdl.AudioQuit();
    audio = sdl.AudioInit("dummy") == 0;
    if (audio) dev = sdl.OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (dev == 0) std::fprintf(stderr, "snowstar-play: no audio device; playing silently\n");
  }

  SDL_AudioStream* stream = nullptr;
  int stream_rate = 0;
  uint64_t card_frames = 0;
  std::vector<int16_t> chunk;
  // Runs inside RunTo whenever the card delivers a block. It captures this function's locals by
  // reference, so it must not outlive the call.
  CurrentSink() = [&](const int16_t* stereo, size_t frames, double rate_hz) {
    const uint64_t allowed = FramesAllowed(rate_hz);
    if (card_frames >= allowed) return;
    // Emulation moves in fixed steps and can pass the limit, so the last block is cut: with 900
    // frames passed on, 1000 allowed and 200 arriving, 100 are kept.
    if (card_frames + frames > allowed) frames = size_t(allowed - card_frames);
    card_frames += frames;
    if (dev == 0) return;
    const int rate = int(rate_hz + 0.5);
    // A stream converts from one fixed input rate, so a change of the card's rate needs a new one.
    if (stream == nullptr || rate != stream_rate) {
      if (stream != nullptr) sdl.FreeAudioStream(stream);
      stream = sdl.NewAudioStream(AUDIO_S16SYS, 2, rate, have.format, have.channels, have.freq);
      stream_rate = rate;
      if (stream == nullptr) return;
    }
    sdl.AudioStreamPut(stream, stereo, int(frames * 4));
    const int avail = sdl.AudioStreamAvailable(stream);
    if (avail > 0) {
      // avail is in bytes and the buffer in 16-bit samples; the extra element covers an odd count.
      chunk.resize(size_t(avail) / 2 + 1);
      const int got = sdl.AudioStreamGet(stream, chunk.data(), avail);
      if (got > 0) sdl.QueueAudio(dev, chunk.data(), Uint32(got));
    }
  };

  SetUpTerminal();
  const int bytes_per_frame = dev != 0 ? have.channels * int(SDL_AUDIO_BITSIZE(have.format) / 8) : 4;
  const double device_rate = dev != 0 ? have.freq : 44100;
  const uint64_t lead_units = pc::kClockHz / 25;   // 40 ms ahead of what is heard
  const uint64_t step_units = pc::kClockHz / 100;  // emulate 10 ms at a time
  if (dev != 0) sdl.PauseAudioDevice(dev, 0);
  const auto wall_start = std::chrono::steady_clock::now();
  // Set a second back so that the first status line is drawn without waiting.
  auto last_status = wall_start - std::chrono::seconds(1);
  bool quit = false;

  // Time already heard: the device's queue, or the wall clock without a device.
  auto heard = [&]() -> uint64_t {
    if (dev != 0) {
      // What is emulated minus what still waits in the queue: 2.00 s emulated with 7056 bytes
      // queued at 4 bytes a frame and 44100 Hz, which is 0.04 s, gives 1.96 s.
      const double queued_s = double(sdl.GetQueuedAudioSize(dev)) / bytes_per_frame / device_rate;
      const double run_s = double(RunElapsed()) / pc::kClockHz;
      return run_s > queued_s ? uint64_t((run_s - queued_s) * pc::kClockHz) : 0;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    return uint64_t(wall * pc::kClockHz);
  };

  while (!quit) {
    quit = g_quit != 0 || QuitKey();
    const uint64_t now_heard = heard();
    // While the lead is short, the pass skips both status and sleep, so catching up comes first.
    if (!RunOver() && RunElapsed() < now_heard + lead_units) {
      RunTo(RunElapsed() + step_units);
      continue;
    }
    // The run's end is not yet the end of the sound: the queue must drain, or without a device the
    // wall clock must reach the end time.
    if (RunOver() && (dev == 0 ? now_heard >= RunEndTime() : sdl.GetQueuedAudioSize(dev) == 0)) break;
    const auto wall = std::chrono::steady_clock::now();
    if (wall - last_status >= std::chrono::milliseconds(100)) {
      ShowStatus(title, now_heard < RunEndTime() ? now_heard : RunEndTime(), total_time);
      last_status = wall;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ShowStatus(title, heard() < RunEndTime() ? heard() : RunEndTime(), total_time);
  RestoreTerminal();
  if (dev != 0) sdl.CloseAudioDevice(dev);
  if (stream != nullptr) sdl.FreeAudioStream(stream);
  // The lambda refers to locals that end with this function, while the host still calls the sink
  // for any later output.
  CurrentSink() = nullptr;
  if (have_sdl) {
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
    sdl.Quit();
  }
  (void)error;
  return true;
}

}  // namespace play
