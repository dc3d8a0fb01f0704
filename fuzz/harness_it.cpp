// The IT module path for the fuzz targets: the input as an IT file, LoadModule and the
// IT song model's checks, then (for the playback target) a bounded stretch of playback.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/harness_it.h"
#include "player/gus.h"
#include "player/song.h"
#include "player/song_it.h"

namespace fuzzsupport {
namespace {

constexpr uint32_t kBank = 1u << 18;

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

const char* EnvelopeFault(const ItEnvelope& e, int low, int high) {
  if (e.Points > kItEnvelopePoints) return "envelope points";
  if (e.Points > 0 && (e.LoopStart >= e.Points || e.LoopEnd >= e.Points ||
                       e.SustainStart >= e.Points || e.SustainEnd >= e.Points))
    return "envelope point index";
  if (e.LoopEnd < e.LoopStart || e.SustainEnd < e.SustainStart) return "envelope loop backwards";
  for (uint8_t k = 1; k < e.Points; k++)
    if (e.Tick[k] < e.Tick[k - 1]) return "envelope going back";
  for (uint8_t k = 0; k < e.Points; k++)
    if (e.Value[k] < low || e.Value[k] > high) return "envelope value";
  return nullptr;
}

const char* ItModelFault() {
  if (LoadStatus != LoadResult::kLoaded)
    return ModuleLoaded == 0 ? nullptr : "a failed load left a song loaded";
  if (ModuleLoaded != 1) return "status 0 without a song";
  if (SongInfo.SongFormat != kFormatIt) return "not loaded as IT";
  if (SongInfo.ChannelCount < 1 || SongInfo.ChannelCount > 32) return "channel count";
  if (PatternCount > 256) return "pattern count";
  if (ItInfo.InstrumentCount > kItInstruments || ItInfo.SampleCount > kItSamples) return "counts";
  if (SongInfo.SongLength < 1 || SongInfo.SongLength > 256) return "song length";
  if (SoundMemNext > SoundMemSize) return "card memory overrun";
  if (SampleSlotCount != ItInfo.SampleCount) return "sample slots";
  for (uint16_t i = 0; i < PatternCount; i++) {
    if (PatternRows[i] < 1 || PatternRows[i] > 256) return "pattern rows";
  }
  for (uint16_t j = 0; j < 32; j++)
    if (SongInfo.Pans[j] > 15) return "pan above 15";
  for (uint16_t i = 1; i <= ItInfo.InstrumentCount; i++) {
    const ItInstrument& ins = ItInstruments[i];
    for (uint8_t n = 0; n < kItNotes; n++)
      if (ins.Note[n] >= kItNotes) return "note map";
    if (ins.Fadeout > 1024 || ins.GlobalVolume > 128) return "instrument ranges";
    if (const char* f = EnvelopeFault(ins.VolumeEnvelope, 0, 64)) return f;
    if (const char* f = EnvelopeFault(ins.PanEnvelope, -32, 32)) return f;
    if (const char* f = EnvelopeFault(ins.PitchEnvelope, -32, 32)) return f;
  }
  for (uint16_t i = 0; i < SampleSlotCount; i++) {
    const SampleSlot& s = Samples[i];
    const ItSampleFacts& f = ItSamples[i];
    if (s.Volume > 64 || f.GlobalVolume > 64) return "sample volume";
    if (f.C5Speed == 0 || f.C5Speed > 9999999) return "C5 speed";
    if (s.Loop != kLoopNone &&
        (s.LoopLength == 0 || uint64_t{s.LoopStart} + s.LoopLength > s.Length))
      return "a loop past the sample";
    if (f.SustainLoop != kLoopNone &&
        (f.SustainLength == 0 || uint64_t{f.SustainStart} + f.SustainLength > s.Length))
      return "a sustain loop past the sample";
    if (!SlotOnCard(s)) return "a sample past the card's memory or across a bank";
  }
  return nullptr;
}

// The input zero-filled to the header's 192 bytes with the signature written in.
std::vector<uint8_t> AsIt(const uint8_t* data, size_t size) {
  std::vector<uint8_t> b(std::max<size_t>(size, 0xC0), 0);
  if (size > 0) std::memcpy(b.data(), data, size);
  std::memcpy(b.data(), "IMPM", 4);
  return b;
}

Outcome RunIt(const uint8_t* data, size_t size, bool play) {
  const std::vector<uint8_t> bytes = AsIt(data, size);
  // Room for 256 patterns of 256 rows at 32 channels.
  return RunLoaded(bytes.data(), bytes.size(), play, ItModelFault, 12u << 20);
}

}  // namespace

Outcome LoadItInput(const uint8_t* data, size_t size) { return RunIt(data, size, false); }
Outcome RunItInput(const uint8_t* data, size_t size) { return RunIt(data, size, true); }

}  // namespace fuzzsupport
