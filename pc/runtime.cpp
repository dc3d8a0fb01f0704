// The run-time library: program exit, time of day and the random generator.
#include "pc/runtime.h"

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "pc/bios_timer.h"
#include "pc/runtime_control.h"

uint32_t RandSeed = 0;

namespace pc {
namespace {
std::optional<uint32_t> g_pinned_seed;
ConsoleSink g_console;  // the host's, from power-on to power-off
}  // namespace

void SetRandomizeSeed(std::optional<uint32_t> seed) { g_pinned_seed = seed; }

}  // namespace pc

void Halt(uint16_t code) { throw pc::ProgramExit{code}; }

void RunError(uint16_t code) {
  const std::string text = "Runtime error " + std::to_string(code) + "\n";
  if (pc::g_console.errors) {
    pc::g_console.errors(text);
  } else {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
  throw pc::ProgramExit{code};
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
  uint32_t t = pc::BiosTimeOfDayHundredths();
  hundredths = static_cast<uint16_t>(t % 100);
  t /= 100;
  second = static_cast<uint16_t>(t % 60);
  t /= 60;
  minute = static_cast<uint16_t>(t % 60);
  hour = static_cast<uint16_t>(t / 60);
}

void Randomize() {
  if (pc::g_pinned_seed) {
    RandSeed = *pc::g_pinned_seed;
    return;
  }
  // The time packed as the DOS clock call returns it: hour, minute | second, hundredths.
  uint16_t h, m, s, c;
  GetTime(h, m, s, c);
  RandSeed = (static_cast<uint32_t>(h) << 24) | (static_cast<uint32_t>(m) << 16) |
             (static_cast<uint32_t>(s) << 8) | c;
}

uint16_t Random(uint16_t n) {
  // Linear congruential generator modulo 2^32 (full period: odd increment, multiplier
  // 1 mod 4); the result is the high half of seed * n, uniform in 0..n-1.
  RandSeed = RandSeed * 134775813u + 1u;
  return static_cast<uint16_t>((static_cast<uint64_t>(RandSeed) * n) >> 32);
}

namespace pc {

void RuntimePowerOn(uint32_t heap_bytes, FileAccess files, ConsoleSink console) {
  g_console = std::move(console);
  HeapReset(heap_bytes);
  IoReset(std::move(files));
  ConsoleReset();
  RandSeed = 0;
}

void RuntimePowerOff() {
  g_console = ConsoleSink{};
  IoReset(FileAccess{});  // closes every file
  HeapRelease();
}

}  // namespace pc
