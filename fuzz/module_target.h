// The module path shared by the MOD and S3M targets: load through LoadModule on the
// machine's run-time library, then play for a few thousand ticks on the headless PC.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fuzzsupport {
// Runs one module file image through loading and playback; aborts on nothing but a
// genuine fault (sanitizers and the fuzzer's own limits report those).
void RunModule(const uint8_t* data, size_t size);
}  // namespace fuzzsupport
