// snowstar-play's tests: FLAC files decoded by the reference decoder.
#pragma once
#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace playtest {

// The samples of a FLAC file, decoded by the reference decoder.
struct FlacSamples {
  uint32_t rate = 0, channels = 0, bits = 0;
  std::vector<int16_t> samples;
};
inline FLAC__StreamDecoderWriteStatus OnFlacFrame(const FLAC__StreamDecoder*,
                                                  const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* data) {
  auto* f = static_cast<FlacSamples*>(data);
  for (uint32_t i = 0; i < frame->header.blocksize; i++) {
    for (uint32_t c = 0; c < frame->header.channels; c++)
      f->samples.push_back(int16_t(buffer[c][i]));
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
inline void OnFlacMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
  auto* f = static_cast<FlacSamples*>(data);
  if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
    f->rate = m->data.stream_info.sample_rate;
    f->channels = m->data.stream_info.channels;
    f->bits = m->data.stream_info.bits_per_sample;
  }
}
inline void OnFlacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
  static_cast<FlacSamples*>(data)->rate = 0;
}
inline FlacSamples DecodeFlac(const std::string& path) {
  FlacSamples f;
  FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
  FLAC__stream_decoder_set_md5_checking(d, true);
  EXPECT_EQ(
      FLAC__stream_decoder_init_file(d, path.c_str(), OnFlacFrame, OnFlacMetadata, OnFlacError, &f),
      FLAC__STREAM_DECODER_INIT_STATUS_OK);
  EXPECT_TRUE(FLAC__stream_decoder_process_until_end_of_stream(d));
  EXPECT_TRUE(FLAC__stream_decoder_finish(d));  // the MD5 of the samples matches
  FLAC__stream_decoder_delete(d);
  return f;
}

}  // namespace playtest
