// Benchmarks of the show: one frame, the triangle filler, the page scroll, the whole show.
#include <benchmark/benchmark.h>

#include <vector>

#include "../../tests/intro/run_fixture.h"
#include "gfx/trifill.h"
#include "gfx/vga.h"
#include "intro/intro.h"
#include "pc/clock.h"

namespace {

std::string Program() {
  static const std::string path = fixture::StarProgram("bench_star.bin");
  return path;
}

// One frame pass of the text phase (star, snow, stamp, retrace, ShowPage, clearing).
benchmark::State* g_state = nullptr;
void FrameLoopEntry() {
  IntroStartUp();
  for (int i = 0; i < 400; ++i) FramePass();  // into the text phase
  for (auto _ : *g_state) FramePass();
}

void BM_Frame(benchmark::State& state) {
  g_state = &state;
  headless::Options o;
  o.config = fixture::MachineConfig(Program());
  o.rand_seed = 5;
  headless::Run(FrameLoopEntry, o);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

void BM_FillTriangle(benchmark::State& state) {
  std::vector<uint8_t> page(64000);
  int16_t k = 0;
  for (auto _ : state) {
    k = static_cast<int16_t>((k + 7) % 40);
    FillTriangle(static_cast<int16_t>(100 + k), 20, 60, 220, static_cast<int16_t>(60 + k), 90, 140,
                 150, 111, page.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillTriangle);

void BM_ScrollPageLeft(benchmark::State& state) {
  std::vector<uint8_t> page(64000, 3);
  VgaInit();
  Page = page.data();
  for (auto _ : state) {
    ScrollPageLeft();
    benchmark::ClobberMemory();
  }
  VgaInit();
}
BENCHMARK(BM_ScrollPageLeft);

// The whole show, Esc at frame 1200, to the end screen: frames per second of host time.
void BM_WholeShow(benchmark::State& state) {
  uint64_t frames = 0;
  for (auto _ : state) {
    headless::Options o = fixture::ShowOptions(Program(), 1200);
    o.config.card_base = 0x220;
    frames += headless::Run(IntroMain, o).frames;
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeShow)->Unit(benchmark::kMillisecond);

// The same show with its sound kept in memory, as snowstar-capture runs it: emulated
// seconds per second of host time ("x real time").
void BM_WholeShowWithSound(benchmark::State& state) {
  double emulated_s = 0;
  for (auto _ : state) {
    headless::Options o = fixture::ShowOptions(Program(), 1200);
    o.config.card_base = 0x220;
    o.capture_audio = true;
    const headless::Result r = headless::Run(IntroMain, o);
    emulated_s += static_cast<double>(r.end_time_clocks) / pc::kClockHz;
    benchmark::DoNotOptimize(r.audio.data());
  }
  state.counters["x_real_time"] = benchmark::Counter(emulated_s, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeShowWithSound)->Unit(benchmark::kMillisecond);

}  // namespace
