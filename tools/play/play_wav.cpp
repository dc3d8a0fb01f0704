// snowstar-play: the card's output resampled to a chosen rate and streamed to a WAV file.
#include "play_wav.h"

#include <soxr.h>

#include <cerrno>
#include <cstring>

namespace play {

namespace {

// Turns stereo 16-bit frames into a WAV file in two independent stages. The resampler appends
// converted frames to a caller's vector, holding short input back until a block is full, so Flush
// must follow the last Put to get the remainder and the filter's tail. The WAV writer puts down a
// header with zero sizes in Open, counts frames in Write, and fills in the real sizes in Close.
void Put16(std::FILE* f, uint16_t v) {
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
void Put32(std::FILE* f, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

// Writes the 44 bytes before the samples. The two sizes sit at offsets 4 and 40, which Close seeks
// to. A stereo 16-bit frame takes 4 bytes, so 44100 Hz gives 176400 bytes per second.
void WriteHeader(std::FILE* f, uint32_t rate_hz, uint32_t data_bytes) {
  std::fwrite("RIFF", 1, 4, f);
  Put32(f, 36 + data_bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  Put32(f, 16);
  Put16(f, 1);  // PCM
  Put16(f, 2);  // stereo
  Put32(f, rate_hz);
  Put32(f, rate_hz * 4);
  Put16(f, 4);
  Put16(f, 16);
  std::fwrite("data", 1, 4, f);
  Put32(f, data_bytes);
}

// The RIFF size field counts 36 header bytes besides the samples, so this limit keeps that sum
// within 32 bits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;
constexpr size_t kBlockFrames = 4096;  // frames handed to the resampler at a time

}  // namespace

Resampler::~Resampler() {
  if (state_ != nullptr) soxr_delete(state_);
}

bool Resampler::Put(const int16_t* stereo, size_t frames, double in_rate_hz,
                    std::vector<int16_t>& out) {
  if (frames == 0) return true;
  // Equal rates bypass the resampler, but only while none is running: a live one still holds
  // earlier frames that must come out first.
  if (in_rate_hz == double(out_rate_hz_) && state_ == nullptr) {
    out.insert(out.end(), stereo, stereo + frames * 2);
    in_rate_hz_ = in_rate_hz;
    return true;
  }
  if (state_ == nullptr || in_rate_hz != in_rate_hz_) {
    // Flush must run before in_rate_hz_ changes, because Run sizes its output from the rate of the
    // frames still held.
    if (state_ != nullptr && !Flush(out)) return false;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // one thread
    soxr_error_t err = nullptr;
    state_ = soxr_create(in_rate_hz, double(out_rate_hz_), 2, &err, &io, &quality, &runtime);
    if (state_ == nullptr || err != nullptr) {
      error_ = std::string("resampler: ") + (err != nullptr ? err : "cannot start");
      return false;
    }
    in_rate_hz_ = in_rate_hz;
  }
  pending_.insert(pending_.end(), stereo, stereo + frames * 2);
  if (pending_.size() < kBlockFrames * 2) return true;
  const bool ok = Run(pending_.data(), pending_.size() / 2, out);
  pending_.clear();
  return ok;
}

// Ends the current stream and deletes its state even on failure; a later Put starts a new one.
// With no state nothing is pending, so there is nothing to do.
bool Resampler::Flush(std::vector<int16_t>& out) {
  if (state_ == nullptr) return true;
  bool ok = pending_.empty() || Run(pending_.data(), pending_.size() / 2, out);
  pending_.clear();
  ok = ok && Run(nullptr, 0, out);  // no input: the filter's tail
  soxr_delete(state_);
  state_ = nullptr;
  return ok;
}

bool Resampler::Run(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
  const double ratio = double(out_rate_hz_) / in_rate_hz_;
  for (;;) {
    // Room for the expected output plus slack: 4096 frames from 22050 to 44100 Hz give 8192 + 1024
    // = 9216. The vector is cut back to what was made afterwards.
    const size_t room = size_t(double(frames) * ratio) + 1024;
    const size_t at = out.size();
    out.resize(at + room * 2);
    size_t used = 0, made = 0;
    const soxr_error_t err = soxr_process(state_, in, frames, &used, out.data() + at, room, &made);
    out.resize(at + made * 2);
    if (err != nullptr) {
      error_ = std::string("resampler: ") + err;
      return false;
    }
    if (in == nullptr) {
      // A completely filled buffer may mean more tail is waiting, so only a short one ends the
      // drain.
      if (made < room) return true;  // the tail is drained
      continue;
    }
    in += used * 2;
    frames -= used;
    if (frames == 0) return true;
  }
}

WavFile::~WavFile() {
  if (f_ != nullptr) std::fclose(f_);
}

bool WavFile::Open(const std::string& path, uint32_t rate_hz, std::string& error) {
  path_ = path;
  f_ = std::fopen(path.c_str(), "wb");
  if (f_ == nullptr) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  buffer_.resize(1 << 16);
  // The stream uses buffer_ until fclose, so the vector must not be resized or freed while the
  // file is open.
  std::setvbuf(f_, buffer_.data(), _IOFBF, buffer_.size());
  WriteHeader(f_, rate_hz, 0);
  return true;
}

bool WavFile::Write(const int16_t* stereo, size_t frames) {
  if (f_ == nullptr || failed_) return false;
  if (frames == 0) return true;
  if ((frames_ + frames) * 4 > kMaxDataBytes) {
    // The failure sticks: later writes are refused and Close reports it, leaving the header sizes
    // at zero.
    failed_ = true;
    return false;
  }
  // WAV data is little-endian, as is this machine's int16_t.
  if (std::fwrite(stereo, 4, frames, f_) != frames) {
    failed_ = true;
    return false;
  }
  frames_ += frames;
  return true;
}

bool WavFile::Close(std::string& error) {
  if (f_ == nullptr) return true;
  bool ok = !failed_ && !std::ferror(f_);
  if (ok) {
    std::fseek(f_, 4, SEEK_SET);
    Put32(f_, uint32_t(36 + frames_ * 4));
    std::fseek(f_, 40, SEEK_SET);
    Put32(f_, uint32_t(frames_ * 4));
  }
  // fclose stands first so that the file is closed even when an earlier step failed.
  ok = std::fclose(f_) == 0 && ok;
  f_ = nullptr;
  if (!ok) error = "writing '" + path_ + "' failed (disk full or the WAV would pass 4 GB)";
  return ok;
}

}  // namespace play
