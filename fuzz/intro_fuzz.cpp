// Fuzz target: the intro's start-up, show and closing on a program file whose tail is the input.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::RunIntroInput(data, size);
  return 0;
}
