// The XM module path for the fuzz targets: the input as an XM file, LoadModule and the XM
// song model's checks, then (for the playback target) a bounded stretch of playback.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/harness_xm.h"
#include "player/gus.h"
#include "player/song.h"

namespace fuzzsupport {
namespace {

constexpr uint32_t kBank = 1u << 18;

// Whether slot s, as the plan placed it, lies within the card's memory (a 16-bit one
// within one bank), its guard frames included.
bool SlotOnCard(const SampleSlot& s) {
  if (s.Stored & kStoredOmitted) return true;
  uint64_t frames = s.Length >> s.RateShift;
  if (frames == 0) frames = 1;
  if (s.Stored & kStoredWide) {
    const uint64_t first = (s.Address & 0xC0000) | (uint64_t(s.Address & 0x1FFFF) << 1);
    const uint64_t last = first + 2 * (frames + 2) - 1;
    return (s.Address & 0x20000) == 0 && (first / kBank) == (last / kBank) && last < SoundMemSize;
  }
  return uint64_t{s.Address} + frames + 2 <= SoundMemSize;
}

const char* EnvelopeFault(const Envelope& e) {
  if (e.Points > kEnvelopePoints) return "envelope points";
  if (e.Points > 0 && (e.Sustain >= e.Points || e.LoopStart >= e.Points || e.LoopEnd >= e.Points))
    return "envelope point index";
  for (uint8_t k = 1; k < e.Points; k++)
    if (e.Tick[k] < e.Tick[k - 1]) return "envelope going back";
  for (uint8_t k = 0; k < kEnvelopePoints; k++)
    if (e.Value[k] > 64) return "envelope value";
  return nullptr;
}

const char* XmModelFault() {
  if (LoadStatus != LoadResult::kLoaded)
    return ModuleLoaded == 0 ? nullptr : "a failed load left a song loaded";
  if (ModuleLoaded != 1) return "status 0 without a song";
  if (SongInfo.SongFormat != kFormatXm) return "not loaded as XM";
  if (SongInfo.ChannelCount < 1 || SongInfo.ChannelCount > 32) return "channel count";
  if (SongInfo.UsedChannels != SongInfo.ChannelCount) return "used channels";
  if (PatternCount > 256) return "pattern count";
  if (SongInfo.InstrumentCount > kSampleInstruments) return "instrument count";
  if (SongInfo.SongLength < 1 || SongInfo.SongLength > 256) return "song length";
  if (RestartPosition >= SongInfo.SongLength) return "restart position";
  if (SoundMemNext > SoundMemSize) return "card memory overrun";
  if (SampleSlotCount > kSampleSlots) return "sample slots";
  for (uint16_t i = 0; i < PatternCount; i++) {
    if (PatternRows[i] < 1 || PatternRows[i] > 256) return "pattern rows";
  }
  for (uint16_t j = 0; j < 32; j++)
    if (SongInfo.Pans[j] > 15) return "pan above 15";
  for (uint16_t i = 1; i <= SongInfo.InstrumentCount; i++) {
    const SampleInstrument& ins = SampleInstruments[i];
    if (ins.SampleCount > kInstrumentSamples) return "samples of an instrument";
    if (ins.SampleCount > 0 && uint32_t{ins.FirstSample} + ins.SampleCount > SampleSlotCount)
      return "an instrument's samples past the slots";
    for (uint8_t m : ins.SampleMap)
      if (m >= kInstrumentSamples) return "sample map";
    if (const char* f = EnvelopeFault(ins.VolumeEnvelope)) return f;
    if (const char* f = EnvelopeFault(ins.PanEnvelope)) return f;
  }
  for (uint16_t i = 0; i < SampleSlotCount; i++) {
    const SampleSlot& s = Samples[i];
    if (s.Volume > 64) return "sample volume";
    if (s.Loop != kLoopNone &&
        (s.LoopLength == 0 || uint64_t{s.LoopStart} + s.LoopLength > s.Length))
      return "a loop past the sample";
    if (!SlotOnCard(s)) return "a sample past the card's memory or across a bank";
  }
  return nullptr;
}

// The input zero-filled to 80 bytes with the signature and the version written in, so
// that every input reaches the XM loader past its first check.
std::vector<uint8_t> AsXm(const uint8_t* data, size_t size) {
  std::vector<uint8_t> b(std::max<size_t>(size, 80), 0);
  if (size > 0) std::memcpy(b.data(), data, size);
  std::memcpy(b.data(), "Extended Module: ", 17);
  b[58] = 0x04;
  b[59] = 0x01;
  return b;
}

Outcome RunXm(const uint8_t* data, size_t size, bool play) {
  const std::vector<uint8_t> bytes = AsXm(data, size);
  // Room for 128 patterns of 256 rows at 32 channels.
  return RunLoaded(bytes.data(), bytes.size(), play, XmModelFault, 6u << 20);
}

}  // namespace

Outcome LoadXmInput(const uint8_t* data, size_t size) { return RunXm(data, size, false); }
Outcome RunXmInput(const uint8_t* data, size_t size) { return RunXm(data, size, true); }

}  // namespace fuzzsupport
