// Power-on control of the run-time library, for the machine and the hosts.
#pragma once
#include <cstdint>
#include <optional>

#include "pc/machine.h"

namespace pc {

// Heap of config.heap_bytes, all free; no file open; TextAttr 7, RandSeed 0, IoResult 0.
void RuntimeReset(const Config& config);
// Closes every file the program left open and releases the heap.
void RuntimePowerOff();
// Called as the program starts: records the video mode in effect (LastMode).
void RuntimeProgramStart();

// Heap: a fresh arena of the given size, and its release.
void HeapReset(uint32_t bytes);
void HeapRelease();
// Heap: the arena as the allocator sees it, for tests and tools.
uint32_t HeapSize();
uint32_t HeapFreeBlockCount();

// A host may pin the seed: Randomize then sets RandSeed to it instead of the time of day.
void SetRandomizeSeed(std::optional<uint32_t> seed);

// Files: closes every file the program left open.
void CloseAllFiles();
// Console and I/O state back to their start values.
void ConsoleReset();
void IoReset();

}  // namespace pc
