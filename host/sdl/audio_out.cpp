// The desktop's audio output: SDL's queue fed through an audio stream for the rate change.
#include "host/sdl/audio_out.h"

#include "host/common/shared_library.h"
#include "host/sdl/quiet_stderr.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

// The functions of SDL's audio this output calls, bound by name when it first opens.
// clang-format off
#define SNOWSTAR_SDL_AUDIO_FUNCTIONS(X) \
  X(SDL_SetHint)                        \
  X(SDL_InitSubSystem)                  \
  X(SDL_QuitSubSystem)                  \
  X(SDL_AudioInit)                      \
  X(SDL_GetError)                       \
  X(SDL_OpenAudioDevice)                \
  X(SDL_CloseAudioDevice)               \
  X(SDL_PauseAudioDevice)               \
  X(SDL_QueueAudio)                     \
  X(SDL_ClearQueuedAudio)               \
  X(SDL_GetQueuedAudioSize)             \
  X(SDL_NewAudioStream)                 \
  X(SDL_FreeAudioStream)                \
  X(SDL_AudioStreamPut)                 \
  X(SDL_AudioStreamGet)                 \
  X(SDL_AudioStreamFlush)               \
  X(SDL_AudioStreamClear)               \
  X(SDL_AudioStreamAvailable)           \
  X(SDL_GetNumAudioDevices)             \
  X(SDL_GetAudioDeviceName)
// clang-format on

struct SdlAudioApi {
#define SNOWSTAR_SDL_POINTER(name) decltype(&::name) name = nullptr;
  SNOWSTAR_SDL_AUDIO_FUNCTIONS(SNOWSTAR_SDL_POINTER)
#undef SNOWSTAR_SDL_POINTER
};

namespace {

#ifdef _WIN32
constexpr const char* kSdlLibrary = "SDL2.dll";
#else
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";
#endif

// The library as this process has it (a program linked with it gets the same copy).
bool LoadSdl(SdlAudioApi& api, std::string& error) {
  void* const lib = OpenSharedLibrary(kSdlLibrary, RTLD_LOCAL, error);
  if (lib == nullptr) return false;
#define SNOWSTAR_SDL_BIND(name) \
  if (!BindFunction(lib, kSdlLibrary, #name, api.name, error)) return false;
  SNOWSTAR_SDL_AUDIO_FUNCTIONS(SNOWSTAR_SDL_BIND)
#undef SNOWSTAR_SDL_BIND
  return true;
}

SDL_AudioStream* Stream(void* s) { return static_cast<SDL_AudioStream*>(s); }

}  // namespace

AudioOut::AudioOut() = default;

AudioOut::~AudioOut() {
  Close();
  delete api_;
}

bool AudioOut::ListDevices(std::vector<std::string>& names, std::string& error) {
  SdlAudioApi api{};
  if (!LoadSdl(api, error)) return false;
  QuietStderr quiet;
  api.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (api.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = std::string("no audio output (") + api.SDL_GetError() + ")";
    return false;
  }
  const int n = api.SDL_GetNumAudioDevices(0);
  for (int k = 0; k < n; k++) {
    if (const char* name = api.SDL_GetAudioDeviceName(k, 0)) names.push_back(name);
  }
  api.SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return true;
}

bool AudioOut::Open(bool dummy_fallback, const std::string& device, std::string& error) {
  Close();
  if (api_ == nullptr) {
    api_ = new SdlAudioApi{};
    std::string why;
    if (!LoadSdl(*api_, why)) {
      delete api_;
      api_ = nullptr;
      error = "the audio library (libSDL2) cannot be loaded: " + why;
      return false;
    }
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  std::string reason;
  {
    QuietStderr quiet;
    api_->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (api_->SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      device_ = api_->SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &want,
                                          &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
      if (device_ == 0) {
        reason = api_->SDL_GetError();
        api_->SDL_QuitSubSystem(SDL_INIT_AUDIO);
      }
    } else {
      reason = api_->SDL_GetError();
    }
    if (device_ == 0 && dummy_fallback && api_->SDL_AudioInit("dummy") == 0) {
      device_ =
          api_->SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
  }
  if (device_ == 0 && !device.empty()) {
    error = "cannot open the audio device '" + device + "'" +
            (reason.empty() ? "" : " (" + reason + ")") + "; see --list-devices";
    return false;
  }
  if (device_ == 0) {
    error = reason.empty() ? "no audio device" : "no audio device (" + reason + ")";
    return false;
  }
  device_rate_hz_ = have.freq;
  device_channels_ = have.channels;
  device_format_ = have.format;
  bytes_per_second_ = double(have.freq) * have.channels * SDL_AUDIO_BITSIZE(have.format) / 8;
  api_->SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioOut::Close() {
  if (api_ == nullptr) return;
  if (stream_ != nullptr) api_->SDL_FreeAudioStream(Stream(stream_));
  stream_ = nullptr;
  stream_rate_hz_ = 0;
  if (device_ != 0) {
    api_->SDL_CloseAudioDevice(device_);
    api_->SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  device_ = 0;
}

void AudioOut::Drain() {
  const int avail = api_->SDL_AudioStreamAvailable(Stream(stream_));
  if (avail <= 0) return;
  chunk_.resize(size_t(avail) / 2 + 1);
  const int got = api_->SDL_AudioStreamGet(Stream(stream_), chunk_.data(), avail);
  if (got > 0) api_->SDL_QueueAudio(device_, chunk_.data(), uint32_t(got));
}

void AudioOut::Put(const int16_t* stereo, size_t frames, double rate_hz) {
  if (device_ == 0 || frames == 0) return;
  if (stream_ == nullptr || rate_hz != stream_rate_hz_) {
    if (stream_ != nullptr) {
      api_->SDL_AudioStreamFlush(Stream(stream_));  // keep what the old rate still holds
      Drain();
      api_->SDL_FreeAudioStream(Stream(stream_));
    }
    stream_ = api_->SDL_NewAudioStream(AUDIO_S16SYS, 2, int(rate_hz + 0.5), device_format_,
                                       uint8_t(device_channels_), device_rate_hz_);
    stream_rate_hz_ = rate_hz;
    if (stream_ == nullptr) return;
  }
  if (level_ != 1.0) {
    scaled_.resize(frames * 2);
    for (size_t i = 0; i < frames * 2; ++i)
      scaled_[i] = int16_t(std::clamp(std::lrint(stereo[i] * level_), -32768L, 32767L));
    stereo = scaled_.data();
  }
  api_->SDL_AudioStreamPut(Stream(stream_), stereo, int(frames * 4));
  Drain();
}

void AudioOut::SetLevel(double level) { level_ = level < 0 ? 0 : level; }

double AudioOut::QueuedSeconds() const {
  if (device_ == 0 || bytes_per_second_ <= 0) return 0;
  return double(api_->SDL_GetQueuedAudioSize(device_)) / bytes_per_second_;
}

void AudioOut::Pause(bool paused) {
  if (device_ != 0) api_->SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void AudioOut::Clear() {
  if (device_ == 0) return;
  if (stream_ != nullptr) api_->SDL_AudioStreamClear(Stream(stream_));
  api_->SDL_ClearQueuedAudio(device_);
}

}  // namespace host
