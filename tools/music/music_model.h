// The music build tool's model: a parsed score, instrument recipes and a synthesised sample.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/song.h"

namespace music {

// A fault in an input file, with its position ("file:line: message").
class InputError : public std::runtime_error {
 public:
  InputError(const std::string& file, int line, const std::string& what)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + what) {}
};

constexpr int kChannels = 4;
constexpr int kRows = 64;
constexpr int kInstrumentSlots = 31;
constexpr int kLowestOctave = 2;   // period 1712
constexpr int kHighestOctave = 6;  // period 56

struct ScoreCell {
  int note = -1;       // (octave - 2) * 12 + semitone, 0..59; -1 none
  int instrument = 0;  // 1..31; 0 none
  int effect = 0;      // 0..15
  int param = 0;       // 0..255; effect 0 with param 0 is no effect
  int line = 0;        // where the cell was written, for later checks
};

struct ScorePattern {
  int number = -1;
  int line = 0;
  std::vector<ScoreCell> cells = std::vector<ScoreCell>(kRows * kChannels);
};

struct Score {
  std::string file;
  std::string title;
  std::vector<int> order;
  std::vector<ScorePattern> patterns;  // in the order written
};

// One component of an instrument's sound.
struct Partial {
  double ratio = 1;  // frequency relative to the base
  double amp = 1;
  double decay_s = 0;  // time constant of the exponential fall; 0 = steady
  double sustain = 0;  // level the fall ends at (looped instruments), 0..1
};

struct NoiseBurst {
  double amp = 1;
  double decay_s = 0.05;
  double lowcut_hz = 0;      // one-pole high-pass corner
  double highcut_hz = 4000;  // one-pole low-pass corner
};

struct Sweep {  // a sine whose pitch falls exponentially (a soft drum body)
  double from_hz = 100, to_hz = 50, time_s = 0.1, amp = 1, decay_s = 0.1;
};

struct Recipe {
  int number = 0;
  int line = 0;
  std::string name;
  int volume = 40;          // 0..64
  int finetune = 0;         // -8..7
  double base_hz = 261.63;  // pitch heard when the sample plays at note C-4 (8363 Hz)
  int length = 0;           // samples of a one-shot; samples before the loop of a looped one
  int loop_cycles = 0;      // base cycles in the loop; 0 = one-shot
  double chorus_amp = 0;    // looped only: each partial doubled one cycle up and down per loop
  double attack_s = 0.002;
  double release_s = 0.01;  // one-shot fade at the end
  int peak = 100;           // largest sample magnitude after scaling
  uint32_t seed = 1;
  std::vector<Partial> partials;
  std::vector<NoiseBurst> noises;
  std::vector<Sweep> sweeps;
};

struct Sample {
  std::vector<int8_t> data;  // even length
  int loop_start = 0;        // bytes, even
  int loop_length = 0;       // bytes, even; 0 = no loop
  double base_hz = 0;        // pitch at C-4 after loop quantisation
};

// Sample rate at which a sample plays for note C-4 with finetune 0.
constexpr double kC4Rate = 8363.0;

// The Amiga period of note n, counted in semitones from C-2 (0..59): the player's table.
inline uint16_t ModPeriod(int n) { return ModPeriodTable[1 + n]; }

Score ParseScore(const std::string& text, const std::string& file);
std::vector<Recipe> ParseRecipes(const std::string& text, const std::string& file);
// Checks that every instrument the score plays has a recipe.
void CheckScoreInstruments(const Score& score, const std::vector<Recipe>& recipes);
Sample Synthesise(const Recipe& r);
// The whole module file.
std::vector<uint8_t> WriteMod(const Score& score, const std::vector<Recipe>& recipes,
                              const std::vector<Sample>& samples);

// Inputs of the music tools (score, recipes, a module to preview) are at most this large.
constexpr uint64_t kMaxInputBytes = uint64_t{16} << 20;
// A whole file of at most kMaxInputBytes; std::runtime_error("PATH: why") when it cannot
// be read, is a directory or is larger.
std::string ReadTextFile(const std::string& path);
// Writes bytes beside path and renames them over it when complete (removed on a failure
// or a signal); std::runtime_error("PATH: why") on failure.
void WriteFileWhole(const std::string& path, const std::string& bytes);

}  // namespace music
