// GusPlay, the default pattern store: one heap block per pattern, reached by number.
#include <cstring>

#include "pc/runtime.h"
#include "player/sequencer.h"
#include "player/song.h"

PatternStoreSlots PatternStore;
uint8_t* PatternTable[256];
uint16_t AnnouncedPattern;
PatternMiss MissRecord = {-1, -1, -1};

namespace {

constexpr uint16_t kPatternSlots = 256;

uint16_t StoredCount;
uint16_t StoredSize;  // bytes per pattern block

// Frees every block the table holds (with the size it was taken at) and empties the table.
void ReleaseBlocks() {
  for (uint16_t i = 0; i < kPatternSlots; i++) {
    if (PatternTable[i] != nullptr) {
      FreeMem(PatternTable[i], StoredSize);
      PatternTable[i] = nullptr;
    }
  }
}

void DefaultPatternsInit(uint16_t count, uint16_t size) {
  // Blocks of an earlier song are released here, so a second load leaks nothing.
  ReleaseBlocks();
  StoredCount = count;
  StoredSize = size;
  MissRecord.Announced = -1;
  MissRecord.Entered = -1;
}

void DefaultPatternsDone() {
  // Releases every block, so a failed or unloaded song leaves no heap behind.
  ReleaseBlocks();
}

void DefaultPatternAlloc(uint16_t pattern) {
  if (pattern >= kPatternSlots) return;  // no slot for numbers above 255
  if (PatternTable[pattern] != nullptr) FreeMem(PatternTable[pattern], StoredSize);
  PatternTable[pattern] = static_cast<uint8_t*>(GetMem(StoredSize));
}

void DefaultPatternPut(uint16_t pattern, const uint8_t* source) {
  if (pattern >= kPatternSlots || PatternTable[pattern] == nullptr) return;
  std::memcpy(PatternTable[pattern], source, StoredSize);
}

void DefaultPatternFree(uint16_t pattern) {
  if (pattern >= kPatternSlots || PatternTable[pattern] == nullptr) return;
  FreeMem(PatternTable[pattern], StoredSize);
  PatternTable[pattern] = nullptr;
}

uint8_t* DefaultPatternGet(uint16_t pattern) {
  // A number without a slot, or one that nothing loaded, gives null, never a stale block.
  if (pattern >= kPatternSlots) return nullptr;
  return PatternTable[pattern];
}

void DefaultPatternNext(uint16_t pattern) { AnnouncedPattern = pattern; }

void DefaultPatternEnter(uint16_t pattern) {
  if (pattern == AnnouncedPattern) return;
  MissRecord.Order = CurrentOrder;
  MissRecord.Announced = static_cast<int16_t>(AnnouncedPattern);
  MissRecord.Entered = static_cast<int16_t>(pattern);
}

void DefaultPatternLeave(uint16_t) {}

}  // namespace

void InstallDefaultPatternStore() {
  // A fresh start: the table is emptied without freeing (the heap of a fresh program
  // holds no blocks of ours yet).
  for (uint16_t i = 0; i < kPatternSlots; i++) PatternTable[i] = nullptr;
  StoredCount = 0;
  StoredSize = 0;
  AnnouncedPattern = 0;
  MissRecord = PatternMiss{-1, -1, -1};
  PatternStore.PatternsInit = DefaultPatternsInit;
  PatternStore.PatternsDone = DefaultPatternsDone;
  PatternStore.PatternAlloc = DefaultPatternAlloc;
  PatternStore.PatternPut = DefaultPatternPut;
  PatternStore.PatternFree = DefaultPatternFree;
  PatternStore.PatternGet = DefaultPatternGet;
  PatternStore.PatternNext = DefaultPatternNext;
  PatternStore.PatternEnter = DefaultPatternEnter;
  PatternStore.PatternLeave = DefaultPatternLeave;
}
