// snowstar-capture measured as a process, start-up and file writing included: the show with
// its sound to a WAV (frames none), and the films. Reports seconds of show per second.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

const std::string kTool = SNOWSTAR_BINARY_DIR "/apps/capture/snowstar-capture";
constexpr double kFrameSeconds = 1796.0 / 125875.0;

std::string Scratch() {
  static const std::string dir = [] {
    std::string d =
        (std::filesystem::temp_directory_path() / "snowstar-bench-capture-XXXXXX").string();
    if (!mkdtemp(d.data())) std::abort();
    std::atexit([] { std::filesystem::remove_all(Scratch()); });
    return d;
  }();
  return dir;
}

// Runs the tool; returns the number of frames it reports (0 on failure).
long Run(const std::string& args) {
  const std::string cmd = kTool + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  // "... (the show delivered N)" for frames and sound, ": N frames (" for a film.
  for (const char* key : {"the show delivered ", ": "}) {
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
      char* end = nullptr;
      const long n = std::strtol(out.c_str() + at + std::strlen(key), &end, 10);
      if (n > 0 && (std::strncmp(end, " frames", 7) == 0 || *end == ')')) return n;
    }
  }
  return 0;
}

// The show ends some 330 frames after Esc; Esc at 6681 makes about 100 s of show.
constexpr int kEscFor100Seconds = 6681;

void Measure(benchmark::State& state, const std::string& args) {
  double shown = 0;
  for (auto _ : state) {
    const long frames = Run(args);
    if (frames == 0) {
      state.SkipWithError(("snowstar-capture " + args + " failed").c_str());
      return;
    }
    shown += double(frames) * kFrameSeconds;
  }
  state.counters["x_real_time"] = benchmark::Counter(shown, benchmark::Counter::kIsRate);
}

void BM_ShowWithSound(benchmark::State& state) {
  Measure(state, "--frames none --esc-at " + std::to_string(kEscFor100Seconds) + " --out " +
                     Scratch() + "/wav");
}
BENCHMARK(BM_ShowWithSound)->Unit(benchmark::kMillisecond)->UseRealTime();

// The films of the whole greeting (the default Esc), as a user makes them.
void BM_FilmMp4(benchmark::State& state) {
  Measure(state, "--no-progress --video " + Scratch() + "/show.mp4");
}
BENCHMARK(BM_FilmMp4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The smallest lossless film that holds the end screen (960x600).
void BM_FilmMkvScale3(benchmark::State& state) {
  Measure(state, "--no-progress --scale 3 --video " + Scratch() + "/show.mkv");
}
BENCHMARK(BM_FilmMkvScale3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
