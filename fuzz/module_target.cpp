// The module path: bytes as a module file, LoadModule, then playback on the card model.
#include "fuzz/module_target.h"

#include "fuzz/fuzz_support.h"
#include "pc/clock.h"
#include "player/gus.h"
#include "player/sequencer.h"
#include "player/song.h"

namespace fuzzsupport {
namespace {

constexpr uint32_t kTicksPlayed = 2000;
constexpr uint32_t kMaxSecondsPlayed = 24;  // a slow song stops here, short of the ticks

}  // namespace

void RunModule(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  pc::Config config = FuzzConfig(file.path());
  // No audio listener: the card still steps every voice through its samples and loops,
  // it only leaves out the final mix.
  pc::PowerOn(config);
  try {
    GusDriverInit();
    GusDetect();
    GusInit();
    PlayerInit();
    ModuleOffset = 0;
    LoadModule(file.path());
    if (ModuleLoaded != 0) {
      PlayerStart();
      for (uint32_t s = 0; s < kMaxSecondsPlayed && TickCount < kTicksPlayed; ++s)
        pc::AdvanceBy(pc::kClockHz);
      PlayerStop();
      UnloadModule();
    }
  } catch (const pc::ProgramExit&) {
    // A run-time error stop (a cut file, no memory) is a defined outcome.
  }
  pc::PowerOff();
}

}  // namespace fuzzsupport
