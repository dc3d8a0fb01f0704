// Power-on control of the run-time library, for the machine and the hosts.
#pragma once
#include <cstdint>
#include <optional>

#include "pc/host.h"

namespace pc {

// Thrown by Halt and RunError; the host catches it around the program's entry.
struct ProgramExit {
  int code;
};

// Heap of heap_bytes, all free; no file open; TextAttr 7, RandSeed 0, IoResult 0; the
// host's file access and console handed to the file layer and the exit.
void RuntimePowerOn(uint32_t heap_bytes, FileAccess files, ConsoleSink console);
// Closes every file the program left open, releases the heap and lets go of the host's
// file access and console.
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
// Console and I/O state back to their start values; the file layer takes files.
void ConsoleReset();
void IoReset(FileAccess files);

}  // namespace pc
