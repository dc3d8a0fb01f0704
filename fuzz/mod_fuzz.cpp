// Fuzz target: the MOD loader and the sequencer on any bytes without the S3M signature.
#include <cstring>
#include <vector>

#include "fuzz/module_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  // An S3M signature would send the bytes to the other loader; this target keeps to MOD.
  if (bytes.size() >= 48 && std::memcmp(bytes.data() + 44, "SCRM", 4) == 0) bytes[44] ^= 0x20;
  fuzzsupport::RunModule(bytes.data(), bytes.size());
  return 0;
}
