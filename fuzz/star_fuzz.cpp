// Fuzz target: the star object, as the program file's tail from StarOffset on.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::RunStarInput(data, size);
  return 0;
}
