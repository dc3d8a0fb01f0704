// GusPlay, the pattern store: where the song's patterns are kept, nine replaceable
// operations, and the default store's bookkeeping.
#pragma once
#include <cstdint>

// The pattern store: nine replaceable operations.
struct PatternStoreSlots {
  void (*PatternsInit)(uint16_t count, uint16_t size);
  void (*PatternsDone)();
  void (*PatternAlloc)(uint16_t pattern);
  void (*PatternPut)(uint16_t pattern, const uint8_t* source);
  void (*PatternFree)(uint16_t pattern);
  uint8_t* (*PatternGet)(uint16_t pattern);
  void (*PatternNext)(uint16_t pattern);
  void (*PatternEnter)(uint16_t pattern);
  void (*PatternLeave)(uint16_t pattern);
};
extern PatternStoreSlots PatternStore;
// The default store's bookkeeping.
extern uint8_t* PatternTable[256];  // MOD and S3M use 0..127, XM 0..255
extern uint16_t AnnouncedPattern;
// The last pattern the default store saw entered without its announcement: the order
// position, the pattern announced and the pattern entered; -1 each until one is seen.
struct PatternMiss {
  int16_t Order;
  int16_t Announced;
  int16_t Entered;
};
extern PatternMiss MissRecord;
void InstallDefaultPatternStore();
