// Loading benchmarks: the intro's module from a program tail, a 4-channel MOD and a
// 32-channel S3M, from file to card memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "pc/machine.h"
#include "player/gus.h"
#include "player/song.h"
#include "tests/songs/mod_fixture.h"

namespace {

using namespace songfix;

void FreshSong() {
  InstallDefaultPatternStore();
  std::memset(OrderList, 0, sizeof OrderList);
  std::memset(Instruments, 0, sizeof Instruments);
  std::memset(&SongInfo, 0, sizeof SongInfo);
  ModuleLoaded = 0;
  SoundMemBase = 0;
  SoundMemNext = 16;
}

void StartCard() {
  pc::Config config;
  config.card_base = 0x220;
  pc::PowerOn(config);
  GusDriverInit();
  GusDetect();
  GusInit();
  ModuleOffset = 0;
}

Bytes Noise(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t k = 0; k < n; k++) {
    seed = seed * 1103515245u + 12345u;
    b[k] = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

// 16 patterns, every slot holding a note; 31 samples of 6 KB (about 200 KB).
Bytes FourChannelMod() {
  ModSong s;
  s.song_length = 16;
  for (int k = 0; k < 16; k++) s.orders[k] = static_cast<uint8_t>(k);
  for (int p = 0; p < 16; p++) {
    ModPattern pat(4);
    for (int r = 0; r < 64; r++)
      for (int c = 0; c < 4; c++)
        pat.at(r, c) = {static_cast<uint16_t>(113 + (r * 7 + c * 13 + p) % 1500),
                        static_cast<uint8_t>(1 + (r + c) % 31), static_cast<uint8_t>(c * 3),
                        static_cast<uint8_t>(r)};
    s.patterns.push_back(pat);
  }
  for (int i = 0; i < 31; i++)
    s.samples.push_back(
        {"sample", Noise(6144, i), 0, 64, 100, static_cast<uint16_t>(i % 2 ? 2000 : 0)});
  return BuildMod(s);
}

// 32 channels, 16 dense patterns, 32 samples of 8 KB (256 KB).
Bytes ThirtyTwoChannelS3m() {
  S3mSong s;
  s.orders.clear();
  for (int k = 0; k < 16; k++) s.orders.push_back(static_cast<uint8_t>(k));
  s.orders.push_back(255);
  for (int j = 0; j < 32; j++) s.channel_settings[j] = static_cast<uint8_t>(j % 16);
  for (int p = 0; p < 16; p++) {
    S3mPattern pat;
    for (int r = 0; r < 64; r++)
      for (int c = 0; c < 32; c++)
        pat.entries.push_back({static_cast<uint8_t>(r), static_cast<uint8_t>(c),
                               static_cast<int16_t>(0x30 + (r + c) % 12),
                               static_cast<uint8_t>(1 + c), static_cast<int16_t>(r),
                               static_cast<int16_t>(1 + (c % 26)), static_cast<uint8_t>(p)});
    s.patterns.push_back(pat);
  }
  for (int i = 0; i < 32; i++) {
    S3mSample a;
    a.data = Noise(8192, 100 + i);
    a.flags = i % 2;
    a.loop_begin = 1000;
    a.loop_end = 8192;
    s.samples.push_back(a);
  }
  return BuildS3m(s);
}

void LoadBench(benchmark::State& state, const Bytes& file, const char* name, uint32_t offset = 0) {
  TempDir dir;
  const std::string path = dir.Write(name, file);
  StartCard();
  ModuleOffset = offset;
  for (auto _ : state) {
    FreshSong();
    LoadModule(path);
    if (LoadStatus != LoadResult::kLoaded || ModuleLoaded != 1) state.SkipWithError("load failed");
    PatternStore.PatternsDone();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(file.size()));
  ModuleOffset = 0;
  pc::PowerOff();
}

// The show's own module as the intro carries it: behind 27198 bytes of program.
void BM_LoadIntroModuleFromTail(benchmark::State& state) {
  std::ifstream in(std::string(SNOWSTAR_BINARY_DIR) + "/assets/snowstar.mod", std::ios::binary);
  const Bytes module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (module.empty()) {
    state.SkipWithError("the build's module is missing");
    return;
  }
  LoadBench(state, ProgramWithTail(module, 27198), "program", 27198);
}
BENCHMARK(BM_LoadIntroModuleFromTail)->Unit(benchmark::kMillisecond);

void BM_LoadFourChannelMod(benchmark::State& state) {
  static const Bytes file = FourChannelMod();
  LoadBench(state, file, "four.mod");
}
BENCHMARK(BM_LoadFourChannelMod)->Unit(benchmark::kMillisecond);

void BM_LoadThirtyTwoChannelS3m(benchmark::State& state) {
  static const Bytes file = ThirtyTwoChannelS3m();
  LoadBench(state, file, "wide.s3m");
}
BENCHMARK(BM_LoadThirtyTwoChannelS3m)->Unit(benchmark::kMillisecond);

}  // namespace
