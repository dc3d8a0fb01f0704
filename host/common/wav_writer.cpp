// Streaming 16-bit stereo WAV writer.
#include "host/common/wav_writer.h"

#include <bit>
#include <cmath>

namespace host {
namespace {

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

}  // namespace

std::vector<uint8_t> WavHeader(uint32_t rate_hz, uint32_t data_bytes) {
  std::vector<uint8_t> h{'R', 'I', 'F', 'F'};
  Put32(h, data_bytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : 36 + data_bytes);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(h, 16);
  Put16(h, 1);  // PCM
  Put16(h, 2);  // stereo
  Put32(h, rate_hz);
  Put32(h, rate_hz * 4);
  Put16(h, 4);   // bytes per frame
  Put16(h, 16);  // bits per sample
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  Put32(h, data_bytes);
  return h;
}

bool WavWriter::Open(const std::string& path, uint32_t rate_hz, std::string& error) {
  frames_ = 0;
  if (!out_.Open(path, error)) return false;
  return Begin(rate_hz, error);
}

bool WavWriter::Open(const std::string& path, uint32_t rate_hz, std::string& error,
                     const std::string& reuse) {
  frames_ = 0;
  if (!out_.Open(path, error, reuse)) return false;
  return Begin(rate_hz, error);
}

bool WavWriter::SetRate(uint32_t rate_hz, std::string& error) {
  if (rate_hz == rate_hz_) return true;
  if (!out_.seekable()) {
    error = "the sound's rate changed after the header went out";
    return false;
  }
  rate_hz_ = rate_hz;
  return true;
}

bool WavWriter::Begin(uint32_t rate_hz, std::string& error) {
  rate_hz_ = header_rate_hz_ = rate_hz;
  const auto header = WavHeader(rate_hz, out_.seekable() ? 0 : 0xFFFFFFFFu);
  if (!out_.Write(header.data(), header.size())) {
    Close(error);
    return false;
  }
  return true;
}

bool WavWriter::Write(const int16_t* stereo, size_t frames, std::string& error) {
  if (frames == 0) return true;
  if ((frames_ + frames) * 4 > kMaxDataBytes) {
    error = "the sound is too long for a WAV file (4 GB at most)";
    out_.Abandon();
    return false;
  }
  bool ok;
  if constexpr (std::endian::native == std::endian::little) {
    ok = out_.Write(stereo, frames * 4);
  } else {
    scratch_.clear();
    for (size_t i = 0; i < frames * 2; ++i) Put16(scratch_, uint16_t(stereo[i]));
    ok = out_.Write(scratch_.data(), scratch_.size());
  }
  if (!ok) {
    Close(error);  // says why and removes the temporary file
    return false;
  }
  frames_ += frames;
  return true;
}

bool WavWriter::Close(std::string& error) {
  if (!out_.is_open()) return true;
  if (out_.seekable() && !out_.failed()) {
    const uint32_t data = uint32_t(frames_ * 4);
    uint8_t riff[4], size[4];
    for (int i = 0; i < 4; ++i) {
      riff[i] = uint8_t((36 + data) >> (8 * i));
      size[i] = uint8_t(data >> (8 * i));
    }
    out_.WriteAt(4, riff, 4);
    out_.WriteAt(40, size, 4);
    if (rate_hz_ != header_rate_hz_) {
      uint8_t rates[8];
      for (int i = 0; i < 4; ++i) {
        rates[i] = uint8_t(rate_hz_ >> (8 * i));
        rates[4 + i] = uint8_t((rate_hz_ * 4) >> (8 * i));
      }
      out_.WriteAt(24, rates, 8);
    }
  }
  return out_.Commit(error);
}

bool WriteWavFile(const std::string& path, const std::vector<int16_t>& stereo, double rate_hz,
                  std::string& error) {
  WavWriter w;
  const uint32_t rate = uint32_t(std::lround(rate_hz > 0 ? rate_hz : 44100));
  if (!w.Open(path, rate, error)) return false;
  if (!w.Write(stereo.data(), stereo.size() / 2, error)) return false;
  return w.Close(error);
}

}  // namespace host
