// The IT fuzz targets' bodies, shared with the tests that replay their corpus: one input
// on a fresh machine, loaded through LoadModule with the IT signature written in.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

namespace fuzzsupport {

// Bytes as an IT file (zero-filled to 192 bytes, the signature written in): LoadModule
// and the IT model's checks, then UnloadModule.
Outcome LoadItInput(const uint8_t* data, size_t size);
// The same load, then up to 300 song ticks (at most 8 emulated seconds) of playback.
Outcome RunItInput(const uint8_t* data, size_t size);

}  // namespace fuzzsupport
