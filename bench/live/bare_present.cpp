// A bare SDL program that presents recorded show frames in the same window, sharply
// scaled, at the display's 125875/1796 Hz: the yardstick for the live show's CPU use.
//   bench_live_bare --record FILE FRAMES   record the show's first FRAMES pictures (headless)
//   bench_live_bare --play FILE            present them, paced by sleeping
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/headless/headless.h"
#include "host/sdl/presenter.h"
#include "intro/intro.h"

namespace {

constexpr size_t kFrameBytes = 64000 + 768;

int Record(const char* path, uint64_t frames) {
  FILE* out = std::fopen(path, "wb");
  if (!out) {
    std::perror(path);
    return 1;
  }
  headless::Options o;
  o.max_frames = frames;
  o.on_frame = [out](const pc::Frame& f) {
    if (!f.graphics) return;
    std::fwrite(f.pixels, 1, 64000, out);
    std::fwrite(f.palette, 1, 768, out);
  };
  headless::Run(IntroMain, o);
  return std::fclose(out) == 0 ? 0 : 1;
}

int Play(const char* path) {
  FILE* in = std::fopen(path, "rb");
  if (!in) {
    std::perror(path);
    return 1;
  }
  std::vector<uint8_t> frames;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) frames.insert(frames.end(), buf, buf + n);
  std::fclose(in);
  const size_t count = frames.size() / kFrameBytes;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bench_live_bare: %s\n", SDL_GetError());
    return 1;
  }
  host::Presenter window;
  if (!window.Open(false, host::ScaleMode::Sharp)) return 1;
  std::vector<uint32_t> argb(64000);
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < count; ++i) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) i = count;
    }
    const uint8_t* f = frames.data() + i * kFrameBytes;
    host::IndexedToArgb(f, f + 64000, argb.data(), 64000);
    window.Show(argb.data(), 320, 200);
    const auto due = start + std::chrono::duration<double>(double(i + 1) * 1796.0 / 125875.0);
    std::this_thread::sleep_until(due);
  }
  window.Close();
  SDL_Quit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--record") == 0)
    return Record(argv[2], std::stoull(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "--play") == 0) return Play(argv[2]);
  std::fprintf(stderr, "usage: bench_live_bare --record FILE FRAMES | --play FILE\n");
  return 2;
}
