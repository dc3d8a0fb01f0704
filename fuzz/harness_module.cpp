// The module path: bytes as a module file, LoadModule, then playback on the card model.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/harness.h"
#include "pc/clock.h"
#include "player/gus.h"
#include "player/sequencer.h"
#include "player/song.h"

namespace fuzzsupport {
namespace {

constexpr uint32_t kTicksPlayed = 2000;
constexpr uint32_t kMaxSecondsPlayed = 24;  // a slow song stops here, short of the ticks

Outcome RunModule(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  // No audio listener: the card still steps every voice through its samples and loops,
  // it only leaves out the final mix.
  pc::PowerOn(FuzzConfig(file.path()));
  Outcome o;
  try {
    GusDriverInit();
    GusDetect();
    GusInit();
    PlayerInit();
    ModuleOffset = 0;
    LoadModule(file.path());
    o.load_status = LoadStatus;
    o.loaded = ModuleLoaded != 0;
    if (o.loaded) {
      PlayerStart();
      for (uint32_t s = 0; s < kMaxSecondsPlayed && TickCount < kTicksPlayed; ++s)
        pc::AdvanceBy(pc::kClockHz);
      o.ticks = TickCount;
      PlayerStop();
      UnloadModule();
    }
  } catch (const pc::ProgramExit& e) {
    // A run-time error stop (a cut file, no memory) is a defined outcome.
    o.stopped = true;
    o.exit_code = e.code;
  }
  pc::PowerOff();
  return o;
}

}  // namespace

Outcome RunModInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() >= 48 && std::memcmp(bytes.data() + 44, "SCRM", 4) == 0) bytes[44] ^= 0x20;
  return RunModule(bytes.data(), bytes.size());
}

Outcome RunS3mInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() < 48) bytes.resize(48, 0);
  std::memcpy(bytes.data() + 44, "SCRM", 4);
  return RunModule(bytes.data(), bytes.size());
}

}  // namespace fuzzsupport
