// FLAC output through libFLAC's stream encoder, its bytes going to an OutputFile.
#include "host/common/flac_writer.h"

#include <FLAC/stream_encoder.h>

namespace host {
namespace {

constexpr uint32_t kCompressionLevel = 5;  // the encoder's usual balance of size and speed
// The window the predictor is fitted through: one made of plain arithmetic, so that every
// system writes the same bytes (the level's usual tukey window takes cosf from the C
// library, whose last bit differs between libraries). Files come out the same size
// within 0.01%.
constexpr const char* kApodization = "welch";

FLAC__StreamEncoder* Encoder(void* e) { return static_cast<FLAC__StreamEncoder*>(e); }

FLAC__StreamEncoderWriteStatus OnWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                       size_t bytes, uint32_t, uint32_t, void* self) {
  return static_cast<FlacWriter*>(self)->Put(buffer, bytes)
             ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
             : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus OnSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
  auto* w = static_cast<FlacWriter*>(self);
  if (!w->seekable()) return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
  return w->Seek(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                         : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus OnTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
  auto* w = static_cast<FlacWriter*>(self);
  if (!w->seekable()) return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
  *offset = w->position_bytes();
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

}  // namespace

FlacWriter::~FlacWriter() { Abandon(); }

void FlacWriter::Release() {
  if (encoder_ != nullptr) FLAC__stream_encoder_delete(Encoder(encoder_));
  encoder_ = nullptr;
}

bool FlacWriter::Open(const std::string& path, uint32_t rate_hz, std::string& error) {
  Abandon();
  frames_ = 0;
  position_bytes_ = 0;
  if (!out_.Open(path, error)) return false;
  FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
  encoder_ = e;
  bool ok = e != nullptr && FLAC__stream_encoder_set_channels(e, 2) &&
            FLAC__stream_encoder_set_bits_per_sample(e, 16) &&
            FLAC__stream_encoder_set_sample_rate(e, rate_hz) &&
            FLAC__stream_encoder_set_compression_level(e, kCompressionLevel) &&
            FLAC__stream_encoder_set_apodization(e, kApodization);
  ok = ok && FLAC__stream_encoder_init_stream(e, OnWrite, OnSeek, OnTell, nullptr, this) ==
                 FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  if (!ok) {
    error = "cannot start the FLAC encoder for '" + path + "'";
    Abandon();
    return false;
  }
  return true;
}

bool FlacWriter::Put(const uint8_t* data, size_t length_bytes) {
  bool ok;
  if (position_bytes_ == out_.length_bytes()) {
    ok = out_.Write(data, length_bytes);
  } else if (position_bytes_ + length_bytes <= out_.length_bytes()) {
    ok = out_.WriteAt(position_bytes_, data, length_bytes);  // the header, patched at the end
  } else {
    ok = false;
  }
  position_bytes_ += length_bytes;
  return ok;
}

bool FlacWriter::Seek(uint64_t offset_bytes) {
  if (offset_bytes > out_.length_bytes()) return false;
  position_bytes_ = offset_bytes;
  return true;
}

bool FlacWriter::Write(const int16_t* stereo, size_t frames, std::string& error) {
  if (encoder_ == nullptr) {
    error = "no FLAC output open";
    return false;
  }
  if (frames == 0) return true;
  wide_.resize(frames * 2);
  for (size_t i = 0; i < frames * 2; ++i) wide_[i] = stereo[i];
  if (!FLAC__stream_encoder_process_interleaved(Encoder(encoder_), wide_.data(),
                                                uint32_t(frames))) {
    Release();
    if (!out_.failed()) {
      error = "encoding FLAC for '" + out_.path() + "' failed";
      out_.Abandon();
    } else {
      out_.Commit(error);  // says why the write failed, and removes the temporary file
    }
    return false;
  }
  frames_ += frames;
  return true;
}

bool FlacWriter::Close(std::string& error) {
  if (!out_.is_open()) return true;
  const bool finished = encoder_ != nullptr && FLAC__stream_encoder_finish(Encoder(encoder_));
  Release();
  if (!finished && !out_.failed()) {
    error = "finishing the FLAC stream for '" + out_.path() + "' failed";
    out_.Abandon();
    return false;
  }
  return out_.Commit(error);
}

void FlacWriter::Abandon() {
  Release();
  out_.Abandon();
}

}  // namespace host
