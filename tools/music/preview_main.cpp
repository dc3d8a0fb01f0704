// snowstar-music-preview: plays a module on the intro's player and card into a WAV file,
// with a report of its loop point and clipping.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "host/common/wav_writer.h"
#include "tools/music/card_render.h"

// An option counts only when a value follows it, and the remaining words fill the input path first
// and the output path second. Returns 2 for a bad command line, 1 when rendering or writing fails
// and 0 on success.
int main(int argc, char** argv) {
  music::RenderOptions o;
  const char* in = nullptr;
  const char* out = nullptr;
  int global_volume = 64;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "-g" && more)
      global_volume = std::atoi(argv[++i]);
    else if (a == "-c" && more)
      o.channel_mask = static_cast<uint32_t>(std::atoi(argv[++i]));
    else if (a == "-t" && more)
      o.tail_seconds = std::atof(argv[++i]);
    else if (a == "-s" && more)
      o.max_seconds = std::atof(argv[++i]);
    else if (!in)
      in = argv[i];
    else if (!out)
      out = argv[i];
    else
      in = nullptr, i = argc;
  }
  // A third path clears the input path and ends the loop, so surplus arguments are caught here
  // too. The negated comparisons also refuse NaN, which would pass a plain "<= 0" test.
  if (!in || !out || global_volume < 0 || global_volume > 64 || !(o.max_seconds > 0) ||
      !(o.tail_seconds >= 0)) {
    std::cerr << "usage: snowstar-music-preview [-g GLOBALVOL] [-c CHANNELMASK] [-t TAIL_S] "
                 "[-s MAX_S] IN.mod OUT.wav\n";
    return 2;
  }
  o.global_volume = static_cast<uint16_t>(global_volume);
  music::RenderResult r;
  std::string error;
  if (!music::RenderModule(in, o, r, error)) {
    std::cerr << "snowstar-music-preview: " << error << "\n";
    return 1;
  }
  if (!host::WriteWavFile(out, r.stereo, r.rate_hz, error)) {
    std::cerr << "snowstar-music-preview: " << error << "\n";
    return 1;
  }
  const uint32_t rate_hz = static_cast<uint32_t>(r.rate_hz + 0.5);
  // The stereo buffer counts left and right values separately, so its size is halved to get
  // frames: 88200 values at 44100 Hz last 1.00 s.
  std::printf("%s: %.2f s at %u Hz, first playing ends at %.2f s, %llu samples at the limit\n", out,
              double(r.stereo.size()) / 2.0 / r.rate_hz, rate_hz, r.loop_seconds,
              static_cast<unsigned long long>(r.clipped));
  return 0;
}
