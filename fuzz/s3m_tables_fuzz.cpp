// Fuzz target: the S3M loader with its header tables read from beyond byte 500.
#include <cstdio>
#include <cstdlib>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzsupport::Outcome o = fuzzsupport::LoadS3mFarTablesInput(data, size);
  if (o.model_fault != nullptr) {
    std::fprintf(stderr, "song model broken: %s\n", o.model_fault);
    std::abort();
  }
  return 0;
}
