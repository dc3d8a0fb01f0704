// FLAC output through libFLAC's stream encoder, its bytes going to an OutputFile.
#include "host/common/flac_writer.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>

namespace host {
namespace {

constexpr uint32_t kCompressionLevel = 5;  // the encoder's usual balance of size and speed
constexpr uint32_t kTagRoomBytes = 512;    // padding after the comments, for the tags
constexpr size_t kHeadBytes = 8192;        // the start of the file kept: the metadata
constexpr uint8_t kTypeVorbisComment = 4, kTypePadding = 1;
// The window the predictor is fitted through: one made of plain arithmetic, so that every
// system writes the same bytes (the level's usual tukey window takes cosf from the C
// library, whose last bit differs between libraries). Files come out the same size
// within 0.01%.
constexpr const char* kApodization = "welch";

uint32_t Get24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; k++) out.push_back(uint8_t(v >> (8 * k)));
}
void PutHeader(std::vector<uint8_t>& out, bool last, uint8_t type, uint32_t length) {
  out.push_back(uint8_t((last ? 0x80 : 0) | type));
  out.push_back(uint8_t(length >> 16));
  out.push_back(uint8_t(length >> 8));
  out.push_back(uint8_t(length));
}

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
  for (void*& m : metadata_) {
    if (m != nullptr) FLAC__metadata_object_delete(static_cast<FLAC__StreamMetadata*>(m));
    m = nullptr;
  }
}

bool FlacWriter::Open(const std::string& path, uint32_t rate_hz, std::string& error) {
  Abandon();
  frames_ = 0;
  position_bytes_ = 0;
  head_.clear();
  tags_.clear();
  if (!out_.Open(path, error)) return false;
  FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
  encoder_ = e;
  bool ok = e != nullptr && FLAC__stream_encoder_set_channels(e, 2) &&
            FLAC__stream_encoder_set_bits_per_sample(e, 16) &&
            FLAC__stream_encoder_set_sample_rate(e, rate_hz) &&
            FLAC__stream_encoder_set_compression_level(e, kCompressionLevel) &&
            FLAC__stream_encoder_set_apodization(e, kApodization);
  // An empty comment block (the encoder names itself in it) and room after it for tags.
  if (ok && out_.seekable()) {
    auto* comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    auto* padding = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
    metadata_[0] = comments;
    metadata_[1] = padding;
    ok = comments != nullptr && padding != nullptr;
    if (ok) {
      padding->length = kTagRoomBytes;
      FLAC__StreamMetadata* blocks[2] = {comments, padding};
      ok = FLAC__stream_encoder_set_metadata(e, blocks, 2);
    }
  }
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
  if (position_bytes_ < kHeadBytes) {
    const size_t end = size_t(std::min<uint64_t>(kHeadBytes, position_bytes_ + length_bytes));
    if (head_.size() < end) head_.resize(end);
    std::copy(data, data + (end - position_bytes_), head_.begin() + long(position_bytes_));
  }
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
  if (finished && !tags_.empty() && out_.seekable() && !WriteTags(error)) {
    out_.Abandon();
    return false;
  }
  return out_.Commit(error);
}

bool FlacWriter::WriteTags(std::string& error) {
  // "fLaC", then blocks: a header byte (last flag, type), 24 bits of length, the body.
  size_t at = 4;
  while (at + 4 <= head_.size()) {
    const uint8_t type = head_[at] & 0x7F;
    const uint32_t length = Get24(&head_[at + 1]);
    const size_t next = at + 4 + length;
    if (type == kTypeVorbisComment && next + 4 <= head_.size() &&
        (head_[next] & 0x7F) == kTypePadding) {
      const bool last = (head_[next] & 0x80) != 0;
      const size_t room = 4 + length + 4 + Get24(&head_[next + 1]);
      const uint32_t vendor = GetLe32(&head_[at + 4]);
      if (4 + size_t(vendor) > length) break;
      std::vector<uint8_t> body(head_.begin() + long(at + 4),
                                head_.begin() + long(at + 8 + vendor));
      PutLe32(body, uint32_t(tags_.size()));
      for (const std::string& t : tags_) {
        PutLe32(body, uint32_t(t.size()));
        body.insert(body.end(), t.begin(), t.end());
      }
      if (4 + body.size() + 4 > room) {
        error = "the tags for '" + out_.path() + "' do not fit the room kept for them";
        return false;
      }
      std::vector<uint8_t> block;
      PutHeader(block, false, kTypeVorbisComment, uint32_t(body.size()));
      block.insert(block.end(), body.begin(), body.end());
      PutHeader(block, last, kTypePadding, uint32_t(room - 4 - body.size() - 4));
      block.resize(room, 0);
      if (!out_.WriteAt(at, block.data(), block.size())) return out_.Commit(error);
      return true;
    }
    if (head_[at] & 0x80) break;  // the last block
    at = next;
  }
  error = "no room for tags in the header of '" + out_.path() + "'";
  return false;
}

void FlacWriter::Abandon() {
  Release();
  out_.Abandon();
}

}  // namespace host
