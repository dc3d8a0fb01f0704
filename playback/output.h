// snowstar-play: the sound file chosen by the output's name: WAV, FLAC or a WAV stream.
#pragma once
#include <cstdint>
#include <string>

#include "host/common/flac_writer.h"
#include "host/common/wav_writer.h"

namespace play {

enum class OutputKind { Wav, Flac, WavStream };

// By the name: "-" and existing devices or pipes are WAV streams, then .wav and .flac
// (in any case). Anything else is refused with a one-line reason, before anything is written.
bool OutputKindFor(const std::string& path, OutputKind& kind, std::string& error);

// The most seconds a WAV output can hold at rate_hz.
double MaxWavSeconds(uint32_t rate_hz);

class SoundOutput {
 public:
  bool Open(const std::string& path, OutputKind kind, uint32_t rate_hz, std::string& error);
  bool Write(const int16_t* stereo, size_t frames, std::string& error);
  bool Close(std::string& error);
  void Abandon();

 private:
  OutputKind kind_ = OutputKind::Wav;
  host::WavWriter wav_;
  host::FlacWriter flac_;
};

}  // namespace play
