// Fuzz target: the IT loader and the model's checks; the signature is always present.
#include <cstdio>
#include <cstdlib>

#include "fuzz/harness_it.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzsupport::Outcome o = fuzzsupport::LoadItInput(data, size);
  if (o.model_fault != nullptr) {
    std::fprintf(stderr, "song model broken: %s\n", o.model_fault);
    std::abort();
  }
  return 0;
}
