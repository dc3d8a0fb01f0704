// Fuzz target: the MOD loader and the sequencer on any bytes without the S3M signature.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::RunModInput(data, size);
  return 0;
}
