// snowstar-play: the sound file chosen by the output's name: WAV, FLAC or a WAV stream.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/flac_writer.h"
#include "host/common/loudness.h"
#include "host/common/wav_writer.h"

namespace play {

enum class OutputKind { Wav, Flac, WavStream };

// By the name: "-" and existing devices or pipes are WAV streams, then .wav and .flac
// (in any case). Anything else is refused with a one-line reason, before anything is written.
bool OutputKindFor(const std::string& path, OutputKind& kind, std::string& error);

// The most seconds a WAV output can hold at rate_hz.
double MaxWavSeconds(uint32_t rate_hz);

// A FLAC file is tagged with its track gain and peak when closed: REPLAYGAIN_TRACK_GAIN
// brings its integrated loudness (EBU R 128) to the reference level, -18 LUFS, and
// REPLAYGAIN_TRACK_PEAK is its sample peak, 1 full scale.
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
  host::LoudnessMeter meter_;
  uint32_t rate_hz_ = 0;
};

// The ReplayGain tags of a measured sound; none when it is silent or too short to measure.
std::vector<std::string> ReplayGainTags(const host::LoudnessMeter& meter);

}  // namespace play
