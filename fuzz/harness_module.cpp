// The module path: bytes as a module file, LoadModule and the model's checks, then (for
// the playback targets) a bounded stretch of playback on the card model.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/harness.h"
#include "pc/clock.h"
#include "pc/runtime.h"
#include "player/gus.h"
#include "player/sequencer.h"
#include "player/song.h"

namespace fuzzsupport {
namespace {

constexpr uint32_t kTicksPlayed = 300;
constexpr uint32_t kMaxSecondsPlayed = 8;  // a slow song stops here, short of the ticks

// The S3M tables target: the order count is raised to at least this, so the tables
// behind the order list (instrument, pattern and pan tables) start past byte 500.
constexpr uint16_t kFarOrderCount = 405;

// The first of the song model's invariants that a load broke (nullptr: none), whatever
// the file held.
const char* ModelFault() {
  if (LoadStatus != LoadResult::kLoaded)
    return ModuleLoaded == 0 ? nullptr : "a failed load left a song loaded";
  if (ModuleLoaded != 1) return "status 0 without a song";
  if (SongInfo.ChannelCount < 1 || SongInfo.ChannelCount > 32) return "channel count";
  if (SongInfo.UsedChannels < 1 || SongInfo.UsedChannels > SongInfo.ChannelCount)
    return "used channels";
  if (PatternCount < 1 || PatternCount > 128) return "pattern count";
  if (SongInfo.InstrumentCount > 99) return "instrument count";
  if (SongInfo.SongLength > 256) return "song length";
  if (SoundMemNext >= SoundMemSize) return "card memory overrun";
  for (uint16_t i = 0; i < PatternCount; i++)
    if (PatternStore.PatternGet(i) == nullptr) return "a counted pattern missing";
  for (uint16_t k = 0; k < SongInfo.SongLength; k++) {
    const uint8_t p = OrderList[k];
    if (p >= 128 && PatternStore.PatternGet(p) != nullptr) return "cells for a pattern above 127";
  }
  for (uint16_t j = 0; j < 32; j++)
    if (SongInfo.Pans[j] > 15) return "pan above 15";
  for (uint16_t i = 1; i <= SongInfo.InstrumentCount; i++) {
    const Instrument& ins = Instruments[i];
    // A length that is negative as a signed number is an empty sample, as designed.
    if (static_cast<int32_t>(ins.Length) > 0 &&
        uint64_t{ins.SampleStart} + ins.Length > SoundMemSize)
      return "a sample past the card's memory";
  }
  return nullptr;
}

}  // namespace

Outcome RunLoaded(const uint8_t* data, size_t size, bool play, const char* (*model_fault)(),
                  uint32_t heap_bytes) {
  MemoryFile file(data, size);
  // No audio listener: the card still steps every voice through its samples and loops,
  // it only leaves out the final mix.
  pc::Config config = FuzzConfig(file.path());
  if (heap_bytes != 0) config.heap_bytes = heap_bytes;
  pc::PowerOn(config);
  Outcome o;
  try {
    GusDriverInit();
    GusDetect();
    GusInit();
    PlayerInit();
    ModuleOffset = 0;
    const uint32_t free_before = MemAvail();
    LoadModule(file.path());
    o.load_status = uint16_t(LoadStatus);
    o.loaded = ModuleLoaded != 0;
    o.model_fault = model_fault();
    o.trim = LoadTrim;
    if (o.loaded && play) {
      PlayerStart();
      for (uint32_t s = 0; s < kMaxSecondsPlayed && TickCount < kTicksPlayed; ++s)
        pc::AdvanceBy(pc::kClockHz);
      o.ticks = TickCount;
      PlayerStop();
    }
    UnloadModule();
    // A load, failed or not, gives back every heap block once the song is unloaded.
    if (o.model_fault == nullptr && MemAvail() != free_before) o.model_fault = "heap blocks kept";
  } catch (const pc::ProgramExit& e) {
    // A run-time error stop (a cut file, no memory) is a defined outcome.
    o.stopped = true;
    o.exit_code = e.code;
  }
  pc::PowerOff();
  return o;
}

namespace {

// The XM and IT signatures at the file's start disturbed, so that these targets keep to
// the MOD and S3M loaders (the XM and IT targets check those formats' own models).
void WithoutXmOrItSignature(std::vector<uint8_t>& bytes) {
  static const char kXm[] = "Extended Module:";
  const size_t xm = sizeof kXm - 1;
  if ((bytes.size() >= 4 && std::memcmp(bytes.data(), "IMPM", 4) == 0) ||
      (bytes.size() >= xm && std::memcmp(bytes.data(), kXm, xm) == 0))
    bytes[0] ^= 0x20;
}

std::vector<uint8_t> WithoutS3mSignature(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() >= 48 && std::memcmp(bytes.data() + 44, "SCRM", 4) == 0) bytes[44] ^= 0x20;
  WithoutXmOrItSignature(bytes);
  return bytes;
}

// The input, zero-filled to at least min_bytes (48, enough for the signature), with the
// S3M signature written in. Sized once, then filled.
std::vector<uint8_t> WithS3mSignature(const uint8_t* data, size_t size, size_t min_bytes = 48) {
  std::vector<uint8_t> bytes(std::max<size_t>({size, min_bytes, 48}), 0);
  if (size > 0) std::memcpy(bytes.data(), data, size);
  std::memcpy(bytes.data() + 44, "SCRM", 4);
  WithoutXmOrItSignature(bytes);
  return bytes;
}

}  // namespace

Outcome LoadModInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> b = WithoutS3mSignature(data, size);
  return RunLoaded(b.data(), b.size(), false, ModelFault);
}

Outcome LoadS3mInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> b = WithS3mSignature(data, size);
  return RunLoaded(b.data(), b.size(), false, ModelFault);
}

Outcome LoadS3mFarTablesInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> b = WithS3mSignature(data, size, 96);
  const uint16_t given = static_cast<uint16_t>(b[32] | (b[33] << 8));
  const uint16_t orders =
      given >= kFarOrderCount ? given : static_cast<uint16_t>(kFarOrderCount + given % 512);
  b[32] = static_cast<uint8_t>(orders);
  b[33] = static_cast<uint8_t>(orders >> 8);
  return RunLoaded(b.data(), b.size(), false, ModelFault);
}

Outcome RunModInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> b = WithoutS3mSignature(data, size);
  return RunLoaded(b.data(), b.size(), true, ModelFault);
}

Outcome RunS3mInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> b = WithS3mSignature(data, size);
  return RunLoaded(b.data(), b.size(), true, ModelFault);
}

}  // namespace fuzzsupport
