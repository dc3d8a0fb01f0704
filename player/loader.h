// GusPlay, the loaders' shared working state: the open module file and the two buffers.
#pragma once
#include <cstdint>
#include <string>
#include "pc/runtime.h"

// The module file while a loader runs; the sample upload reads from it.
extern File ModuleFile;
// ReadBufferSize bytes of file data (a pattern in file form, a piece of a sample).
extern uint8_t* ReadBuffer;
// PatternBufferSize bytes: the pattern being converted into cells.
extern uint8_t* PatternBuffer;

// Takes both buffers from the heap.
void LoaderTakeBuffers();
// How many bytes of the module's start LoaderOpen read into ReadBuffer.
extern uint32_t HeaderBytesRead;
// A loader's first steps: load status 0, nothing loaded, nothing trimmed, both buffers
// taken, the file opened, positioned at ModuleOffset and its first header_bytes read
// into ReadBuffer; a module shorter than that is read whole when it holds at least
// least_bytes. A failure of any of these is load status 2 (buffers released, false
// returned).
bool LoaderOpen(const std::string& path, uint32_t header_bytes, uint32_t least_bytes);
// Stores patterns 0..PatternCount-1, each allocated, converted into PatternBuffer by
// convert(i) and put into the store. False (store done, loader released) when the
// store refuses an allocation.
bool LoaderStorePatterns(void (*convert)(uint16_t pattern));
// Closes the module file and releases both buffers (PatternBuffer first).
void LoaderRelease();
// Fills the first ChannelCount * 64 cells of PatternBuffer with empty cells.
void ClearPatternBuffer(uint16_t channels);
// Sets the card up for a song of n voices (1..32): at least 14 active, and the rate.
void SetSongVoices(uint16_t n);
