// Reads the instrument recipes: one block per instrument, one setting per line.
#include <cctype>
#include <cmath>
#include <set>
#include <sstream>

#include "tools/music/music_model.h"

namespace music {

namespace {

// Everything from the first '#' is dropped, even in the middle of a word. Without one, find gives
// npos and the whole line is kept. A blank or comment-only line yields an empty list, which
// ParseRecipes skips.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

// stod stops at the first character it cannot use, so the count of used characters must equal the
// length: "12x" uses 2 of 3 and is refused. A failed conversion resets the count to 0 to fail the
// same test, and the separate empty check is needed because there 0 would equal the length.
double Number(const std::string& t, const std::string& file, int line) {
  size_t used = 0;
  double v = 0;
  try {
    v = std::stod(t, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != t.size() || t.empty()) throw InputError(file, line, "bad number '" + t + "'");
  return v;
}

// Reads through Number, so "64.0" and "1e1" pass as whole numbers while "1.5" does not. Both
// bounds are inclusive.
int Integer(const std::string& t, const std::string& file, int line, int lo, int hi) {
  double v = Number(t, file, line);
  if (v != static_cast<int>(v) || v < lo || v > hi)
    throw InputError(
        file, line,
        "'" + t + "' must be a whole number " + std::to_string(lo) + ".." + std::to_string(hi));
  return static_cast<int>(v);
}

// Numbers after the keyword; `need` of them, up to `most`.
std::vector<double> Args(const std::vector<std::string>& w, size_t need, size_t most,
                         const std::string& file, int line) {
  // The keyword itself is w[0], hence the minus one. The list must not be empty or the unsigned
  // subtraction would wrap; ParseRecipes skips empty lines before it gets here.
  if (w.size() - 1 < need || w.size() - 1 > most)
    throw InputError(file, line,
                     w[0] + " takes " + std::to_string(need) +
                         (most > need ? ".." + std::to_string(most) : "") + " numbers");
  std::vector<double> v;
  for (size_t i = 1; i < w.size(); ++i) v.push_back(Number(w[i], file, line));
  return v;
}

int OneInt(const std::vector<std::string>& w, const std::string& file, int line, int lo, int hi) {
  // Called only for its check of the argument count; the value is read again below with its range.
  Args(w, 1, 1, file, line);
  return Integer(w[1], file, line, lo, hi);
}

// Holds the checks that span several settings. They wait for 'end' because settings may come in
// any order, and they report the line that opened the block.
void Finish(const Recipe& r, const std::string& file) {
  if (r.partials.empty() && r.noises.empty() && r.sweeps.empty())
    throw InputError(file, r.line, "instrument " + std::to_string(r.number) + " makes no sound");
  // Looped in synth.cpp fits each partial to whole cycles of the loop and does not read noises or
  // sweeps, so they would be silently missing from the sound.
  if (r.loop_cycles > 0 && (!r.noises.empty() || !r.sweeps.empty()))
    throw InputError(file, r.line, "a looped instrument can only use partials");
  // Length starts at 0, so a one-shot has to set it. A looped instrument may leave it out, since
  // there it only counts samples before the loop.
  if (r.loop_cycles == 0 && r.length < 16)
    throw InputError(file, r.line, "a one-shot instrument needs a length of at least 16");
}

}  // namespace

std::vector<Recipe> ParseRecipes(const std::string& text, const std::string& file) {
  std::vector<Recipe> out;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  bool open = false;
  std::set<int> numbers;
  while (std::getline(in, raw)) {
    ++line;
    std::vector<std::string> w = Words(raw);
    if (w.empty()) continue;
    const std::string& k = w[0];
    if (k == "instrument") {
      if (open) throw InputError(file, line, "instrument before the previous one's 'end'");
      // Words splits at blanks, so a name is a single word: "instrument 3 soft bass" has four
      // words and is refused.
      if (w.size() != 3) throw InputError(file, line, "instrument needs a number and a name");
      Recipe r;
      r.number = Integer(w[1], file, line, 1, kInstrumentSlots);
      r.name = w[2];
      r.line = line;
      if (r.name.size() > 22) throw InputError(file, line, "name longer than 22 characters");
      if (!numbers.insert(r.number).second)
        throw InputError(file, line, "instrument " + w[1] + " is defined twice");
      // The recipe is stored with its defaults now, and later lines change the stored copy through
      // out.back(). A setting that is never written keeps its default.
      out.push_back(r);
      open = true;
      continue;
    }
    if (!open) throw InputError(file, line, "'" + k + "' outside an instrument block");
    Recipe& r = out.back();
    if (k == "end") {
      if (w.size() != 1) throw InputError(file, line, "end takes nothing");
      Finish(r, file);
      open = false;
    } else if (k == "volume") {
      r.volume = OneInt(w, file, line, 0, 64);
    } else if (k == "finetune") {
      r.finetune = OneInt(w, file, line, -8, 7);
    } else if (k == "peak") {
      r.peak = OneInt(w, file, line, 1, 127);
    } else if (k == "length") {
      r.length = OneInt(w, file, line, 0, 65000);
    } else if (k == "loop") {
      // The lower bound is 1 because 0 cycles marks a one-shot, which is what a block without this
      // line stays.
      r.loop_cycles = OneInt(w, file, line, 1, 1000);
    } else if (k == "seed") {
      r.seed = static_cast<uint32_t>(OneInt(w, file, line, 1, 1000000000));
    } else if (k == "base") {
      r.base_hz = Args(w, 1, 1, file, line)[0];
      if (r.base_hz < 20 || r.base_hz > 2000)
        throw InputError(file, line, "base outside 20..2000 Hz");
    } else if (k == "attack") {
      r.attack_s = Args(w, 1, 1, file, line)[0];
      if (r.attack_s < 0 || r.attack_s > 2) throw InputError(file, line, "attack outside 0..2 s");
    } else if (k == "release") {
      r.release_s = Args(w, 1, 1, file, line)[0];
      if (r.release_s < 0 || r.release_s > 2)
        throw InputError(file, line, "release outside 0..2 s");
    } else if (k == "chorus") {
      r.chorus_amp = Args(w, 1, 1, file, line)[0];
      if (r.chorus_amp < 0 || r.chorus_amp > 1) throw InputError(file, line, "chorus outside 0..1");
    } else if (k == "partial") {
      // partial RATIO AMP [DECAY_S [SUSTAIN]]
      std::vector<double> a = Args(w, 2, 4, file, line);
      // A missing decay or sustain becomes 0. Without a decay the partial holds its level and
      // sustain has no effect; with a decay alone it falls towards silence.
      Partial p{a[0], a[1], a.size() > 2 ? a[2] : 0, a.size() > 3 ? a[3] : 0};
      if (p.ratio <= 0 || p.decay_s < 0 || p.sustain < 0 || p.sustain > 1)
        throw InputError(file, line, "partial needs ratio > 0, decay >= 0, sustain 0..1");
      r.partials.push_back(p);
    } else if (k == "harmonics") {
      // harmonics COUNT ROLLOFF [DECAY_S [SUSTAIN]]: partials 1..COUNT with amplitude
      // 1/k^ROLLOFF; the higher ones fall faster (decay / sqrt(k)).
      std::vector<double> a = Args(w, 2, 4, file, line);
      // Args has already read the count as a plain number; this second reading makes it whole and
      // limits how many partials one line can add.
      int n = Integer(w[1], file, line, 1, 64);
      for (int h = 1; h <= n; ++h) {
        // With ROLLOFF 1 and DECAY_S 0.8, harmonic 4 gets amplitude 1/4 and decay 0.8 / 2 = 0.4 s.
        double d = a.size() > 2 ? a[2] / std::sqrt(static_cast<double>(h)) : 0;
        r.partials.push_back(
            {static_cast<double>(h), std::pow(h, -a[1]), d, a.size() > 3 ? a[3] : 0});
      }
    } else if (k == "noise") {
      // noise AMP DECAY_S LOWCUT_HZ HIGHCUT_HZ
      std::vector<double> a = Args(w, 4, 4, file, line);
      if (a[1] <= 0 || a[2] < 0 || a[3] <= a[2])
        throw InputError(file, line, "noise needs decay > 0 and lowcut < highcut");
      r.noises.push_back({a[0], a[1], a[2], a[3]});
    } else if (k == "sweep") {
      // sweep FROM_HZ TO_HZ TIME_S AMP DECAY_S
      std::vector<double> a = Args(w, 5, 5, file, line);
      if (a[0] <= 0 || a[1] <= 0 || a[2] <= 0 || a[4] <= 0)
        throw InputError(file, line, "sweep needs positive frequencies and times");
      r.sweeps.push_back({a[0], a[1], a[2], a[3], a[4]});
    } else {
      throw InputError(file, line, "unknown setting '" + k + "'");
    }
  }
  // Only 'end' runs Finish, so a block still open here has not had its final checks.
  if (open) throw InputError(file, line, "last instrument has no 'end'");
  if (out.empty()) throw InputError(file, line, "no instruments");
  return out;
}

// Looks at every written pattern, including those the order list leaves out. Instrument 0 means
// none and is passed over, which also covers the cells of rows that were not written.
void CheckScoreInstruments(const Score& score, const std::vector<Recipe>& recipes) {
  std::set<int> known;
  for (const Recipe& r : recipes) known.insert(r.number);
  for (const ScorePattern& p : score.patterns)
    for (const ScoreCell& c : p.cells)
      if (c.instrument && !known.count(c.instrument))
        throw InputError(score.file, c.line,
                         "instrument " + std::to_string(c.instrument) + " has no recipe");
}

}  // namespace music
