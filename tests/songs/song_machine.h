// For the tests: a machine with the card at 0x220 and a freshly initialised song model
// (the sequencer's tests start their machine here too).
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "pc/gf1.h"
#include "pc/machine.h"
#include "player/gus.h"
#include "player/song.h"
#include "tests/songs/mod_fixture.h"

namespace songfix {

// The song model's start state, as the player's initialisation leaves it.
inline void ResetSongModel() {
  InstallDefaultPatternStore();
  std::memset(OrderList, 0, sizeof OrderList);
  std::memset(Instruments, 0, sizeof Instruments);
  std::memset(SampleAddress, 0, sizeof SampleAddress);
  std::memset(&SongInfo, 0, sizeof SongInfo);
  SongInfo.ChannelCount = 4;
  SongInfo.UsedChannels = 4;
  for (uint16_t& rows : PatternRows) rows = 64;
  RestartPosition = 0;
  ModuleLoaded = 0;
  LoadStatus = LoadResult::kLoaded;
  PatternCount = 0;
  for (uint32_t a = 0; a < 32; a++) GusPoke(a, 0);
  SoundMemBase = 0;
  SoundMemNext = SoundMemBase + 16;
}

constexpr uint16_t kCardBase = 0x220;

// Powers on a machine with the card at kCardBase and has the driver detect and initialise
// it; no module in the program file.
inline void PowerOnCard(uint32_t heap_bytes = 600 * 1024) {
  pc::Config config;
  config.card_base = kCardBase;
  config.heap_bytes = heap_bytes;
  pc::PowerOn(config);
  GusDriverInit();
  GusDetect();
  GusInit();
  ModuleOffset = 0;
}

// The card's machine with the song model in its start state.
inline void StartMachine(uint32_t heap_bytes = 600 * 1024) {
  PowerOnCard(heap_bytes);
  ResetSongModel();
}

// The cell at (row, channel) of a loaded pattern.
inline const Cell& CellAt(uint16_t pattern, int row, int channel) {
  const uint8_t* p = PatternStore.PatternGet(pattern);
  if (p == nullptr) throw std::runtime_error("pattern not loaded");
  return *reinterpret_cast<const Cell*>(p + (row * SongInfo.ChannelCount + channel) * 5);
}

inline bool IsEmptyCell(const Cell& c) {
  return c.Note == kNoNote && c.Instrument == kNoInstrument && c.Volume == kNoVolume &&
         c.Effect == kNoEffect && c.Parameter == 0;
}

inline const uint8_t* CardMemory() { return pc::Gf1Memory(); }

class SongTest : public ::testing::Test {
 protected:
  void SetUp() override { StartMachine(); }
  void TearDown() override {
    ModuleOffset = 0;
    pc::PowerOff();
  }
  TempDir dir;
};

}  // namespace songfix
