// snowstar-play: the sound file chosen by the output's name.
#include "playback/output.h"

#include <algorithm>
#include <cctype>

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
  if (kind == OutputKind::Flac) return flac_.Open(path, rate_hz, error);
  return wav_.Open(path, rate_hz, error);
}

bool SoundOutput::Write(const int16_t* stereo, size_t frames, std::string& error) {
  if (kind_ == OutputKind::Flac) return flac_.Write(stereo, frames, error);
  return wav_.Write(stereo, frames, error);
}

bool SoundOutput::Close(std::string& error) {
  if (kind_ == OutputKind::Flac) return flac_.Close(error);
  return wav_.Close(error);
}

void SoundOutput::Abandon() {
  flac_.Abandon();
  wav_.Abandon();
}

}  // namespace play
