// Fuzz target: the S3M loader and the sequencer; the signature at 44 is always present.
#include <cstring>
#include <vector>

#include "fuzz/module_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() < 48) bytes.resize(48, 0);
  std::memcpy(bytes.data() + 44, "SCRM", 4);
  fuzzsupport::RunModule(bytes.data(), bytes.size());
  return 0;
}
