// snowstar-music-preview: renders a 4-channel module to a WAV file with the reference renderer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tools/music/mod_render.h"
#include "tools/music/music_model.h"

int main(int argc, char** argv) {
  music::RenderOptions o;
  const char* in = nullptr;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "-g" && more) o.global_volume = std::atoi(argv[++i]);
    else if (a == "-c" && more) o.channel_mask = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (a == "-t" && more) o.tail_seconds = std::atof(argv[++i]);
    else if (a == "-s" && more) o.max_seconds = std::atof(argv[++i]);
    else if (!in) in = argv[i];
    else if (!out) out = argv[i];
    else in = nullptr, i = argc;
  }
  if (!in || !out || o.global_volume < 0 || o.global_volume > 64) {
    std::cerr << "usage: snowstar-music-preview [-g GLOBALVOL] [-c CHANNELMASK] [-t TAIL_S] "
                 "[-s MAX_S] IN.mod OUT.wav\n";
    return 2;
  }
  std::string bytes;
  try {
    bytes = music::ReadTextFile(in);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::vector<uint8_t> mod(bytes.begin(), bytes.end());
  try {
    music::RenderResult r = music::RenderMod(mod, o);
    music::WriteWav(out, r.stereo, o.rate_hz);
    std::printf("%s: %.2f s rendered, loops back at %.2f s, %d clipped samples\n", out,
                r.stereo.size() / 2.0 / o.rate_hz, r.loop_seconds, r.clipped);
  } catch (const std::exception& e) {
    std::cerr << in << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
