// snowstar-music: builds the intro's module from the score and the instrument recipes.
#include <cmath>
#include <cstdio>
#include <iostream>

#include "tools/music/music_model.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: snowstar-music SCORE INSTRUMENTS OUT.mod\n";
    return 2;
  }
  try {
    music::Score score = music::ParseScore(music::ReadTextFile(argv[1]), argv[1]);
    std::vector<music::Recipe> recipes = music::ParseRecipes(music::ReadTextFile(argv[2]), argv[2]);
    music::CheckScoreInstruments(score, recipes);
    std::vector<music::Sample> samples;
    for (const music::Recipe& r : recipes) {
      samples.push_back(music::Synthesise(r));
      const music::Sample& s = samples.back();
      double cents = 1200 * std::log2(s.base_hz / r.base_hz);
      std::printf("instrument %02d %-10s %6zu bytes  loop %5d+%-5d  %+.2f cents\n", r.number,
                  r.name.c_str(), s.data.size(), s.loop_start, s.loop_length, cents);
    }
    std::vector<uint8_t> mod = music::WriteMod(score, recipes, samples);
    if (mod.size() > 65536) {
      std::cerr << argv[0] << ": module is " << mod.size() << " bytes, above the 64 KB limit\n";
      return 1;
    }
    music::WriteFileWhole(argv[3], std::string(mod.begin(), mod.end()));
    std::printf("%s: %zu bytes\n", argv[3], mod.size());
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
