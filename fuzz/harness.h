// The fuzz targets' bodies, shared with the regression tests that replay their findings:
// each runs one input on a fresh machine and says how it ended.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

struct Outcome {
  int exit_code = 0;       // the run-time error number of a stop, 0 otherwise
  bool stopped = false;    // the program was stopped (run-time error or exit)
  uint16_t load_status = 0;
  bool loaded = false;
  uint32_t ticks = 0;      // song ticks played
  uint64_t frames = 0;     // frames shown (the intro)
  bool capped = false;     // the intro was still running at the frame cap
};

// Bytes as a module file: LoadModule with the PC's run-time library, then up to a few
// thousand ticks of playback. RunModInput keeps to the MOD loader (an S3M signature is
// disturbed), RunS3mInput to the S3M loader (the signature is written in).
Outcome RunModInput(const uint8_t* data, size_t size);
Outcome RunS3mInput(const uint8_t* data, size_t size);
// Bytes as the program file's tail from StarOffset on: LoadStar, then frames of DrawStar.
Outcome RunStarInput(const uint8_t* data, size_t size);
// Bytes as the program file's tail (module first), the last four bytes giving the star
// object's position within it (an input shorter than that is all tail, the star at its
// start): the intro's start-up, Esc at frame 3, the closing.
Outcome RunIntroInput(const uint8_t* data, size_t size);

}  // namespace fuzzsupport
