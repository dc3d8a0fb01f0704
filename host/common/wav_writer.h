// 16-bit stereo PCM WAV files written as the samples come, through an OutputFile.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/output_file.h"

namespace host {

class WavWriter {
 public:
  // The most sample bytes a WAV's 32-bit sizes can describe.
  static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

  // Opens path ("-" for standard output). On a seekable file the sizes are written by
  // Close; on a stream they are 0xFFFFFFFF ("length unknown"), as stream readers expect.
  bool Open(const std::string& path, uint32_t rate_hz, std::string& error);
  // As Open, the file at `reuse` (discarded by the caller) giving the new one its storage:
  // see OutputFile::Open.
  bool Open(const std::string& path, uint32_t rate_hz, std::string& error,
            const std::string& reuse);
  // The rate the header states, when it is known only after Open: a seekable file's
  // header gets it at Close (the same bytes as an Open at this rate); a stream's header
  // is out already, so there a different rate fails.
  bool SetRate(uint32_t rate_hz, std::string& error);
  // Appends interleaved left/right frames. Fails once the data would pass kMaxDataBytes.
  bool Write(const int16_t* stereo, size_t frames, std::string& error);
  // Writes the sizes and renames the file into place; on any failure nothing is left
  // under the final name but what was there before.
  bool Close(std::string& error);
  void Abandon() { out_.Abandon(); }
  uint64_t frames() const { return frames_; }

 private:
  OutputFile out_;
  bool Begin(uint32_t rate_hz, std::string& error);
  uint64_t frames_ = 0;
  uint32_t rate_hz_ = 0;         // the rate the finished header states
  uint32_t header_rate_hz_ = 0;  // the rate in the header written at Open
  std::vector<uint8_t> scratch_;
};

// The 44-byte header of a 16-bit stereo PCM WAV holding data_bytes of samples.
std::vector<uint8_t> WavHeader(uint32_t rate_hz, uint32_t data_bytes);

// A whole WAV file at once (rate_hz rounded to whole Hz). False with a message in error.
bool WriteWavFile(const std::string& path, const std::vector<int16_t>& stereo, double rate_hz,
                  std::string& error);

}  // namespace host
