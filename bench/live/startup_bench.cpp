// Start-up to the first frame on the headless PC: power-on, the checks, the star and
// module loads from the program's own tail, up to the first picture handed over.
#include <benchmark/benchmark.h>

#include "host/headless/headless.h"
#include "intro/intro.h"

static void BM_StartUpToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    headless::Options o;
    o.max_frames = 1;
    const headless::Result r = headless::Run(IntroMain, o);
    benchmark::DoNotOptimize(r.frames);
  }
}
BENCHMARK(BM_StartUpToFirstFrame)->Unit(benchmark::kMillisecond);
