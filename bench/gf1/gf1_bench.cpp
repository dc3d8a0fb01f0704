// Speed of the sound card model: one second of output with a few playing voices.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/gf1.h"
#include "pc/machine.h"
#include "player/gus.h"

namespace {

int64_t g_sink = 0;  // what the host "plays": a checksum, so no output is optimised away

constexpr uint16_t kBase = 0x220;

// Who takes the card's output: nobody, a host's audio device (16-bit, every step at
// once), or a tool's wide mix (snowstar-play rendering to a file: whole blocks).
enum Listener : int64_t { kNobody = 0, kHostAudio = 1, kWideMix = 2 };

void PowerOnCard(int64_t listener) {
  pc::Config c;
  c.card_base = kBase;
  c.host.display.font_path.clear();
  if (listener == kHostAudio) {
    c.host.card.audio = [](const int16_t* s, size_t frames, double) {
      for (size_t i = 0; i < 2 * frames; i += 64) g_sink += s[i];
    };
  }
  if (listener == kWideMix) {
    c.host.card.wide_audio = [](const int32_t* l, const int32_t* r, size_t frames, double) {
      for (size_t i = 0; i < frames; i += 64) g_sink += l[i] + r[i];
    };
  }
  pc::PowerOn(c);
  GusDriverInit();
  GusDetect();
  GusInit();
}

// `voices` active voices, the first `playing` of them playing looped 8-bit samples at
// different pitches, volumes and pans; the others parked on a zero byte at volume 0, as
// the player leaves idle channels.
void SetUpVoices(int voices, int playing) {
  uint8_t* mem = pc::Gf1Memory();
  mem[0] = 0;
  for (uint32_t i = 0; i < 60000; ++i) mem[1000 + i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
  GusSetVoices(static_cast<int16_t>(voices - 1));
  for (int v = 0; v < voices; ++v) {
    if (v < playing) {
      const uint32_t start = 1000 + 900 * static_cast<uint32_t>(v);
      GusVoicePan(static_cast<uint8_t>(v), static_cast<uint8_t>((v * 5) % 16));
      GusVoicePlay(static_cast<uint8_t>(v), 0x08, start, start + 200, start + 20000 + 977 * v,
                   static_cast<uint16_t>(700 + 173 * v), static_cast<uint16_t>(0xE000 + 0x100 * v));
    } else {
      GusVoiceStart(static_cast<uint8_t>(v), 0x00, 0, 0, 0);
      GusVoiceStop(static_cast<uint8_t>(v));
    }
  }
}

// One second of output rendered in one go per iteration.
void BM_CardSecond(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int playing = static_cast<int>(state.range(1));
  PowerOnCard(state.range(2));
  SetUpVoices(voices, playing);
  for (auto _ : state) pc::AdvanceBy(pc::kClockHz);
  benchmark::DoNotOptimize(g_sink);
  state.counters["audio_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Time per playing voice per second of output, and per voice-sample (the card's rate
  // is 617400 Hz over the active voices).
  if (playing > 0) {
    state.counters["per_voice_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * playing,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_voice_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * playing * 617400.0 / voices,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
  pc::PowerOff();
}
// Arguments: active voices, playing voices, Listener.
BENCHMARK(BM_CardSecond)
    ->Args({14, 4, kHostAudio})
    ->Args({14, 4, kNobody})
    ->Args({32, 4, kHostAudio})
    ->Args({14, 0, kHostAudio})
    ->Args({14, 14, kHostAudio})
    ->Args({32, 32, kHostAudio})
    ->Args({14, 14, kWideMix})
    ->Args({32, 32, kWideMix})
    ->Unit(benchmark::kMicrosecond);

// One second as a player drives it: 1000 ticks, each reading every voice's ramp control
// (as the sequencer's volume restore does) and changing pitch and volume of the playing
// voices, so a host's audio is rendered in about 44-sample pieces.
void BM_CardSecondWithTicks(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int playing = static_cast<int>(state.range(1));
  PowerOnCard(state.range(2));
  SetUpVoices(voices, playing);
  uint16_t k = 0;
  for (auto _ : state) {
    for (int tick = 0; tick < 1000; ++tick) {
      pc::AdvanceBy(1193);
      for (int v = 0; v < voices; ++v) {
        Out8(kBase + 0x102, static_cast<uint8_t>(v));
        Out8(kBase + 0x103, 0x8D);  // the ramp control's read number
        g_sink += In8(kBase + 0x105);
      }
      for (int v = 0; v < playing; ++v) {
        GusVoiceFreq(static_cast<uint8_t>(v), static_cast<uint16_t>(700 + 173 * v + (k & 63)));
        GusVoiceVolume(static_cast<uint8_t>(v), static_cast<uint16_t>(0xD000 + ((k & 255) << 4)));
      }
      ++k;
    }
  }
  benchmark::DoNotOptimize(g_sink);
  state.counters["audio_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  pc::PowerOff();
}
// Arguments: active voices, playing voices, Listener.
BENCHMARK(BM_CardSecondWithTicks)
    ->Args({14, 4, kHostAudio})
    ->Args({32, 4, kHostAudio})
    ->Args({14, 8, kWideMix})
    ->Args({32, 32, kWideMix})
    ->Unit(benchmark::kMicrosecond);

// One second of 14 playing voices in one voice-control mode: 8-bit forward loops (the
// intro's case), 8-bit ping-pong, 16-bit forward and 16-bit ping-pong (XM samples). The
// loops are 1000..3000 samples long, so a ping-pong voice turns a few times a block.
void BM_CardSecondByMode(benchmark::State& state) {
  const uint8_t mode = static_cast<uint8_t>(state.range(0));
  PowerOnCard(kWideMix);
  uint8_t* mem = pc::Gf1Memory();
  for (uint32_t i = 0; i < 200000; ++i) mem[1000 + i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
  GusSetVoices(13);
  for (uint8_t v = 0; v < 14; ++v) {
    const uint32_t start = 1000 + 900 * v;
    GusVoicePan(v, static_cast<uint8_t>((v * 5) % 16));
    GusVoicePlay(v, mode, start, start + 200, start + 1200 + 150 * v,
                 static_cast<uint16_t>(700 + 173 * v), static_cast<uint16_t>(0xE000 + 0x100 * v));
  }
  for (auto _ : state) pc::AdvanceBy(pc::kClockHz);
  benchmark::DoNotOptimize(g_sink);
  state.counters["audio_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  pc::PowerOff();
}
// Argument: the voice-control mode.
BENCHMARK(BM_CardSecondByMode)
    ->Arg(0x08)
    ->Arg(0x18)
    ->Arg(0x0C)
    ->Arg(0x1C)
    ->Unit(benchmark::kMicrosecond);

// The floor the card's mix is measured against: the plainest sum of the same work that a
// compiler vectorises on its own (AVX2), with nothing of the card around it: `playing`
// voices, each stepping through 8-bit samples at its own pitch with 9 fraction bits,
// interpolated linearly between neighbours and added into left and right by two gains,
// for one second of output at the card's rate for `voices` active voices.
__attribute__((target("avx2"))) void PlainSum(const uint8_t* __restrict mem, int32_t pos,
                                              int32_t inc, int32_t* __restrict left,
                                              int32_t* __restrict right, uint32_t n, int32_t gl,
                                              int32_t gr) {
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t p = pos + static_cast<int32_t>(i) * inc;
    const int32_t a = static_cast<int8_t>(mem[p >> 9]), b = static_cast<int8_t>(mem[(p >> 9) + 1]);
    const int32_t s = (a << 8) + (((b - a) * (p & 511)) >> 1);
    left[i] += (s * gl) >> 16;
    right[i] += (s * gr) >> 16;
  }
}

// Lower still: the samples already at hand, one a step (no stepping, no interpolation),
// only scaled by the two gains and added: what the sum alone costs.
__attribute__((target("avx2"))) void PlainAdd(const int16_t* __restrict s, int32_t* __restrict left,
                                              int32_t* __restrict right, uint32_t n, int32_t gl,
                                              int32_t gr) {
  for (uint32_t i = 0; i < n; ++i) {
    left[i] += (s[i] * gl) >> 16;
    right[i] += (s[i] * gr) >> 16;
  }
}

void BM_PlainSumSecond(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int playing = static_cast<int>(state.range(1));
  const uint32_t rate = 617400u / static_cast<uint32_t>(voices);
  std::vector<uint8_t> mem(200000);
  for (uint32_t i = 0; i < mem.size(); ++i) mem[i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
  constexpr uint32_t kBlock = 256;  // the card's loop bounds wrap a voice every so often
  std::vector<int32_t> left(kBlock), right(kBlock);
  std::vector<int16_t> samples(kBlock + 300 * 32);
  for (uint32_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(mem[i] << 8);
  for (auto _ : state) {
    for (uint32_t done = 0; done < rate; done += kBlock) {
      for (int v = 0; v < playing; ++v) {
        const int32_t inc = 700 + 173 * v;
        if (state.range(2) == 0) {
          PlainSum(mem.data(), (1000 + 900 * v) << 9, inc, left.data(), right.data(), kBlock,
                   20000 + 977 * v, 30000 - 977 * v);
        } else {
          PlainAdd(samples.data() + 300 * v, left.data(), right.data(), kBlock, 20000 + 977 * v,
                   30000 - 977 * v);
        }
      }
      benchmark::DoNotOptimize(left.data());
      benchmark::DoNotOptimize(right.data());
    }
  }
  state.counters["per_voice_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * playing * rate,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Arguments: active voices, playing voices (as BM_CardSecond's wide-mix cases), and 0 for
// the stepping, interpolating sum or 1 for the sum of samples at hand.
BENCHMARK(BM_PlainSumSecond)
    ->Args({14, 14, 0})
    ->Args({32, 32, 0})
    ->Args({14, 14, 1})
    ->Args({32, 32, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
