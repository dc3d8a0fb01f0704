// 16-bit stereo FLAC files encoded as the samples come, through an OutputFile.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/output_file.h"

namespace host {

class FlacWriter {
 public:
  FlacWriter() = default;
  ~FlacWriter();
  FlacWriter(const FlacWriter&) = delete;
  FlacWriter& operator=(const FlacWriter&) = delete;

  // Opens path ("-" for standard output). On a seekable file Close writes the stream's
  // length into its header; a stream says "length unknown", which readers accept.
  bool Open(const std::string& path, uint32_t rate_hz, std::string& error);
  // Tags ("NAME=value", Vorbis comments) for the stream's header, given before Close:
  // room for them is kept at the file's start and filled in when it is finished (a
  // stream that cannot seek back, standard output, goes without).
  void SetTags(const std::vector<std::string>& tags) { tags_ = tags; }
  // Appends interleaved left/right frames.
  bool Write(const int16_t* stereo, size_t frames, std::string& error);
  // Finishes the stream and renames the file into place; on any failure nothing is left
  // under the final name but what was there before.
  bool Close(std::string& error);
  void Abandon();
  uint64_t frames() const { return frames_; }

  // Called by the encoder (public for its C callbacks).
  bool Put(const uint8_t* data, size_t length_bytes);
  bool Seek(uint64_t offset_bytes);
  uint64_t position_bytes() const { return position_bytes_; }
  bool seekable() const { return out_.seekable(); }

 private:
  void Release();
  // Writes tags_ into the comment block and the padding after it, which the header holds.
  bool WriteTags(std::string& error);
  OutputFile out_;
  std::vector<std::string> tags_;
  std::vector<uint8_t> head_;  // the file's first bytes as written: its metadata blocks
  void* metadata_[2] = {nullptr, nullptr};  // FLAC__StreamMetadata: comments, padding
  void* encoder_ = nullptr;                 // FLAC__StreamEncoder
  uint64_t frames_ = 0;
  uint64_t position_bytes_ = 0;
  std::vector<int32_t> wide_;
};

}  // namespace host
