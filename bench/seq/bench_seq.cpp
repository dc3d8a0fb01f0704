// Rendering songs as snowstar-play --output does, in times real time, and the timer
// interrupt's own work per second of song.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/common/resampler.h"
#include "mod_fixture.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "playback/module.h"
#include "playback/run.h"

namespace {

using namespace play;

// A 32-channel S3M: every channel plays on every row, with volume-column changes,
// vibrato, slides and arpeggios, over four patterns of eight looped instruments.
std::string WideS3m() {
  static songfix::TempDir dir;
  static std::string path;
  if (!path.empty()) return path;
  songfix::S3mSong s;
  s.title = "wide bench";
  for (int c = 0; c < 32; c++) s.channel_settings[size_t(c)] = uint8_t(c % 16);
  s.orders = {0, 1, 2, 3, 255};
  for (int i = 0; i < 8; i++) {
    songfix::S3mSample m;
    for (int k = 0; k < 2000; k++) m.data.push_back(uint8_t(128 + ((k * (i + 3)) % 64) - 32));
    m.loop_begin = 200;
    m.loop_end = 2000;
    m.flags = 1;
    m.volume = uint8_t(40 + i * 3);
    s.samples.push_back(m);
  }
  const int commands[] = {-1, 8 /*H vibrato*/, 4 /*D slide*/, 10 /*J arpeggio*/};
  for (int p = 0; p < 4; p++) {
    songfix::S3mPattern pat;
    for (int r = 0; r < 64; r++) {
      for (int c = 0; c < 32; c++) {
        songfix::S3mEntry e;
        e.row = uint8_t(r);
        e.channel = uint8_t(c);
        if ((r + c) % 4 == 0) {
          e.note = int16_t(0x30 + ((r * 7 + c * 5) % 3) * 16 + (r + c) % 12);
          e.instrument = uint8_t(1 + (c + p) % 8);
        }
        if (r % 2 == 1) e.volume = int16_t(20 + (r + c) % 44);
        const int cmd = commands[(r / 4 + c + p) % 4];
        if (cmd > 0) {
          e.command = int16_t(cmd);
          e.info = cmd == 8 ? 0x46 : (cmd == 4 ? 0x02 : 0x37);
        }
        pat.entries.push_back(e);
      }
    }
    s.patterns.push_back(pat);
  }
  path = dir.Write("wide.s3m", songfix::BuildS3m(s));
  return path;
}

std::string IntroModule() { return std::string(SNOWSTAR_BINARY_DIR) + "/assets/snowstar.mod"; }

// Loads the module on a fresh PC whose card output is resampled to 44100 Hz and dropped.
bool Load(benchmark::State& state, const std::string& path, host::Resampler& resampler,
          host::FloatFrames& out) {
  Sniff sniff;
  Input input;
  std::string error;
  pc::Host host;
  host.card.audio = [&, in = std::vector<float>()](const int16_t* stereo, size_t frames,
                                                   double rate_hz) mutable {
    out.clear();
    in.assign(stereo, stereo + 2 * frames);
    resampler.Put(in.data(), frames, rate_hz, out);
    benchmark::DoNotOptimize(out.data());
  };
  if (!PrepareInput(path, input, error) || !SniffModule(input, sniff, error) ||
      !LoadOnMachine(input, sniff, host, error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  return true;
}

void BM_Render(benchmark::State& state, std::string (*module)()) {
  const std::string path = module();
  double song_seconds = 0;
  for (auto _ : state) {
    host::Resampler resampler(44100);
    host::FloatFrames out;
    if (!Load(state, path, resampler, out)) return;
    BeginRun(RunLimits{});
    while (RunTo(RunElapsed() + pc::kClockHz / 20)) {
    }
    song_seconds += double(RunEndTime()) / pc::kClockHz;
    EndRun();
    pc::PowerOff();
  }
  state.counters["x_real_time"] = benchmark::Counter(song_seconds, benchmark::Counter::kIsRate);
}

// Wall time spent in the interrupt 8 handler (volume refresh, tick work, chaining).
InterruptHandler g_inner = nullptr;
std::chrono::nanoseconds g_in_irq{0};
void TimedIrq() {
  const auto t0 = std::chrono::steady_clock::now();
  g_inner();
  g_in_irq += std::chrono::steady_clock::now() - t0;
}

void BM_TimerIrqWork(benchmark::State& state, std::string (*module)()) {
  const std::string path = module();
  double song_seconds = 0;
  g_in_irq = {};
  for (auto _ : state) {
    host::Resampler resampler(44100);
    host::FloatFrames out;
    if (!Load(state, path, resampler, out)) return;
    BeginRun(RunLimits{});
    g_inner = GetIntVec(8);
    SetIntVec(8, TimedIrq);
    while (RunTo(RunElapsed() + pc::kClockHz / 20)) {
    }
    song_seconds += double(RunEndTime()) / pc::kClockHz;
    EndRun();
    pc::PowerOff();
  }
  state.counters["irq_us_per_song_s"] =
      double(std::chrono::duration_cast<std::chrono::microseconds>(g_in_irq).count()) /
      song_seconds;
}

BENCHMARK_CAPTURE(BM_Render, intro_mod_4ch, IntroModule)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, s3m_32ch, WideS3m)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimerIrqWork, intro_mod_4ch, IntroModule)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimerIrqWork, s3m_32ch, WideS3m)->Unit(benchmark::kMillisecond);

}  // namespace
