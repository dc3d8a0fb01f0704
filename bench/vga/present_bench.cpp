// Cost of turning one frame into RGB, and of one displayed frame's retrace work.
#include <benchmark/benchmark.h>

#include <vector>

#include "pc/bios.h"
#include "pc/bus.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/vga.h"

namespace {

void PowerOnQuiet() {
  pc::Config c;
  c.card_base = 0;
  pc::PowerOn(c);
}

void FillMemories() {
  for (uint32_t i = 0; i < pc::kGraphicsMemoryBytes; ++i)
    GraphicsMemory()[i] = static_cast<uint8_t>(i * 7);
  for (uint32_t i = 0; i < pc::kTextMemoryBytes; i += 2) {
    TextMemory()[i] = static_cast<uint8_t>(i / 2);
    TextMemory()[i + 1] = static_cast<uint8_t>(i / 160);
  }
}

void BM_PresentGraphicsFrame(benchmark::State& state) {
  PowerOnQuiet();
  Registers r;
  r.ax = 0x0013;
  Int10(r);
  FillMemories();
  const pc::Frame f = pc::VgaCurrentFrame();
  std::vector<uint32_t> out;
  int w, h;
  for (auto _ : state) {
    pc::FrameToRgb(f, out, w, h);
    benchmark::DoNotOptimize(out.data());
  }
  pc::PowerOff();
}
BENCHMARK(BM_PresentGraphicsFrame);

void BM_PresentTextFrame(benchmark::State& state) {
  PowerOnQuiet();
  FillMemories();
  pc::Frame f = pc::VgaCurrentFrame();
  f.preset_row_scan = 5;
  std::vector<uint32_t> out;
  int w, h;
  for (auto _ : state) {
    pc::FrameToRgb(f, out, w, h);
    benchmark::DoNotOptimize(out.data());
  }
  pc::PowerOff();
}
BENCHMARK(BM_PresentTextFrame);

// One retrace wait as the program does it, frame delivery included (no RGB): the VGA's
// share of every frame of a headless run.
void BM_RetraceWaitPerFrame(benchmark::State& state) {
  PowerOnQuiet();
  for (auto _ : state) {
    while ((In8(0x3DA) & 0x08) == 0) {
    }
    while ((In8(0x3DA) & 0x08) != 0) {
    }
  }
  state.counters["frames/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  pc::PowerOff();
}
BENCHMARK(BM_RetraceWaitPerFrame);

}  // namespace
