// snowstar-play: the sound file chosen by the output's name.
#include "playback/output.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "host/common/output_file.h"

namespace play {

bool OutputKindFor(const std::string& path, OutputKind& kind, std::string& error) {
  if (host::IsStreamOutput(path)) {
    kind = OutputKind::WavStream;
    return true;
  }
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  std::string ext = dot == std::string::npos ? "" : base.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == "wav") {
    kind = OutputKind::Wav;
    return true;
  }
  if (ext == "flac") {
    kind = OutputKind::Flac;
    return true;
  }
  error = "cannot write '" + path +
          "': snowstar-play writes .wav and .flac files, or a WAV "
          "stream to standard output with -o -";
  return false;
}

double MaxWavSeconds(uint32_t rate_hz) {
  return double(host::WavWriter::kMaxDataBytes / 4) / double(rate_hz);
}

bool SoundOutput::Open(const std::string& path, OutputKind kind, uint32_t rate_hz,
                       std::string& error) {
  kind_ = kind;
  rate_hz_ = rate_hz;
  if (kind == OutputKind::Flac) return flac_.Open(path, rate_hz, error);
  return wav_.Open(path, rate_hz, error);
}

bool SoundOutput::Write(const int16_t* stereo, size_t frames, std::string& error) {
  if (kind_ == OutputKind::Flac) {
    meter_.Add(stereo, frames, rate_hz_);
    return flac_.Write(stereo, frames, error);
  }
  return wav_.Write(stereo, frames, error);
}

bool SoundOutput::Close(std::string& error) {
  if (kind_ == OutputKind::Flac) {
    flac_.SetTags(ReplayGainTags(meter_));
    return flac_.Close(error);
  }
  return wav_.Close(error);
}

void SoundOutput::Abandon() {
  flac_.Abandon();
  wav_.Abandon();
}

}  // namespace play

namespace play {

std::vector<std::string> ReplayGainTags(const host::LoudnessMeter& meter) {
  const std::optional<double> lufs = meter.IntegratedLufs();
  if (!lufs) return {};
  char gain[64], peak[64];
  std::snprintf(gain, sizeof gain, "REPLAYGAIN_TRACK_GAIN=%+.2f dB",
                host::kReplayGainReferenceLufs - *lufs);
  std::snprintf(peak, sizeof peak, "REPLAYGAIN_TRACK_PEAK=%.6f", meter.peak());
  return {gain, peak};
}

}  // namespace play
