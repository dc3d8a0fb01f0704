// Fuzz target: the S3M loader and the sequencer; the signature at 44 is always present.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::RunS3mInput(data, size);
  return 0;
}
