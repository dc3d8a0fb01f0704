// Turns an instrument recipe into 8-bit signed sample data, deterministically.
#include <algorithm>
#include <cmath>

#include "tools/music/music_model.h"

namespace music {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxCyclesPerSample = 0.45;  // keep partials clear of the sample's Nyquist limit

// Raised-cosine rise over n samples: 0 at i = 0, 1 from i = n on.
double Rise(int i, int n) {
  if (i >= n) return 1;
  return 0.5 - 0.5 * std::cos(kPi * i / n);
}

// Fixed-seed generator so that every build makes the same noise.
struct Lcg {
  uint32_t state;
  double Next() {  // -1..1
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

// Filtered noise burst, scaled to a peak of 1 before its envelope.
std::vector<double> NoiseStream(const NoiseBurst& nb, int n, Lcg& rng) {
  std::vector<double> out(n);
  double hp_a = std::exp(-2 * kPi * nb.lowcut_hz / kC4Rate);
  double lp_a = std::exp(-2 * kPi * nb.highcut_hz / kC4Rate);
  double prev_in = 0, hp = 0, lp = 0, peak = 1e-9;
  for (int i = 0; i < n; ++i) {
    double x = rng.Next();
    hp = hp_a * (hp + x - prev_in);
    prev_in = x;
    lp = lp_a * lp + (1 - lp_a) * hp;
    out[i] = lp;
  }
  for (double v : out) peak = std::max(peak, std::fabs(v));
  for (int i = 0; i < n; ++i)
    out[i] = out[i] / peak * nb.amp * std::exp(-i / (nb.decay_s * kC4Rate));
  return out;
}

Sample Quantise(const std::vector<double>& x, int peak) {
  double m = 1e-9;
  for (double v : x) m = std::max(m, std::fabs(v));
  Sample s;
  s.data.resize(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    long q = std::lround(x[i] / m * peak);
    s.data[i] = static_cast<int8_t>(std::clamp(q, -127L, 127L));
  }
  s.data[0] = 0;  // every note starts from silence
  return s;
}

Sample OneShot(const Recipe& r) {
  int n = (r.length + 1) & ~1;
  std::vector<double> x(n, 0.0);
  for (const Partial& p : r.partials) {
    double f = r.base_hz * p.ratio / kC4Rate;
    if (f > kMaxCyclesPerSample) continue;
    for (int i = 0; i < n; ++i) {
      double env =
          p.decay_s > 0 ? p.sustain + (1 - p.sustain) * std::exp(-i / (p.decay_s * kC4Rate)) : 1;
      x[i] += p.amp * env * std::sin(2 * kPi * f * i);
    }
  }
  Lcg rng{r.seed};
  for (const NoiseBurst& nb : r.noises) {
    std::vector<double> v = NoiseStream(nb, n, rng);
    for (int i = 0; i < n; ++i) x[i] += v[i];
  }
  for (const Sweep& sw : r.sweeps) {
    double phase = 0;
    for (int i = 0; i < n; ++i) {
      double t = i / kC4Rate;
      double f = sw.to_hz + (sw.from_hz - sw.to_hz) * std::exp(-t / sw.time_s);
      x[i] += sw.amp * std::exp(-t / sw.decay_s) * std::sin(phase);
      phase += 2 * kPi * f / kC4Rate;
    }
  }
  int attack = std::max(4, static_cast<int>(r.attack_s * kC4Rate));
  int release = std::max(8, static_cast<int>(r.release_s * kC4Rate));
  for (int i = 0; i < n; ++i) x[i] *= Rise(i, attack) * Rise(n - 1 - i, release);
  Sample s = Quantise(x, r.peak);
  s.base_hz = r.base_hz;
  return s;
}

// A looped sound: after its attack and decays every component repeats exactly every L
// samples, so the loop joins without a step; the loop starts at a rising zero crossing.
Sample Looped(const Recipe& r) {
  double f0 = r.base_hz / kC4Rate;
  int cycles = r.loop_cycles;
  int loop_len = 2 * static_cast<int>(std::lround(cycles / f0 / 2));
  int attack = std::max(4, static_cast<int>(r.attack_s * kC4Rate));
  int settle = std::max(r.length, attack);  // decays reach their sustain level here
  int n = settle + 2 * loop_len + 2;
  std::vector<double> x(n, 0.0);
  auto add = [&](double cyc, double amp, double decay_s, double sustain, double phase) {
    double f = cyc / loop_len;
    if (f > kMaxCyclesPerSample || cyc < 1) return;
    double d = decay_s * kC4Rate;
    double floor_e = d > 0 ? std::exp(-settle / d) : 0;
    for (int i = 0; i < n; ++i) {
      double g = 0;
      if (d > 0 && i < settle) g = (std::exp(-i / d) - floor_e) / (1 - floor_e);
      double env = d > 0 ? sustain + (1 - sustain) * g : 1;
      x[i] += amp * env * std::sin(2 * kPi * f * i + phase);
    }
  };
  int k = 0;
  for (const Partial& p : r.partials) {
    double c = std::round(p.ratio * cycles);
    add(c, p.amp, p.decay_s, p.sustain, 0);
    if (r.chorus_amp > 0) {
      add(c - 1, p.amp * r.chorus_amp, p.decay_s, p.sustain, 1.3 + 0.7 * k);
      add(c + 1, p.amp * r.chorus_amp, p.decay_s, p.sustain, 2.9 + 1.1 * k);
    }
    ++k;
  }
  for (int i = 0; i < n; ++i) x[i] *= Rise(i, attack);
  int best = settle + (settle & 1);
  double best_v = 1e300;
  for (int p = best; p < settle + loop_len; p += 2) {
    if (!(x[p + 1] > x[p - 1])) continue;
    if (x[p - 1] <= 0 && x[p + 1] > 0) {  // the first rising crossing will do
      best = p;
      break;
    }
    if (std::fabs(x[p]) < best_v) {
      best_v = std::fabs(x[p]);
      best = p;
    }
  }
  x.resize(best + loop_len);
  Sample s = Quantise(x, r.peak);
  s.loop_start = best;
  s.loop_length = loop_len;
  s.base_hz = cycles * kC4Rate / loop_len;
  return s;
}

}  // namespace

Sample Synthesise(const Recipe& r) { return r.loop_cycles > 0 ? Looped(r) : OneShot(r); }

}  // namespace music
