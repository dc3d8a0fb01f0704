// Plays a module on the card and resamples the card's output twice, with the project's
// resampler and with libsoxr at high quality, and prints how far apart the two are (RMS
// and peak, in dB of full scale, overall and per band) and the CPU time each took.
//   resample_quality MODULE [OUT_RATE]
#include <soxr.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "host/common/resampler.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "playback/module.h"
#include "playback/run.h"

namespace {

double Db(double x) { return 20 * std::log10(std::max(x, 1e-12)); }

// Power per band of 1 kHz of a channel's difference, by 8192-point DFTs (Hann window).
template <class Floats>
std::vector<double> BandPower(const Floats& d, size_t stride, double rate) {
  const size_t n = 8192;
  std::vector<double> bands(size_t(rate / 2000) + 1, 0.0);
  std::vector<std::complex<double>> x(n);
  for (size_t at = 0; at + n <= d.size() / stride; at += n * 8) {  // every eighth window
    for (size_t i = 0; i < n; ++i)
      x[i] = d[(at + i) * stride] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n)));
    // In-place radix-2 FFT.
    for (size_t i = 1, j = 0; i < n; ++i) {
      size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
      const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
      for (size_t i = 0; i < n; i += len) {
        std::complex<double> u = 1;
        for (size_t k = 0; k < len / 2; ++k, u *= w) {
          const auto a = x[i + k], b = x[i + k + len / 2] * u;
          x[i + k] = a + b;
          x[i + k + len / 2] = a - b;
        }
      }
    }
    for (size_t k = 1; k < n / 2; ++k)
      bands[size_t(double(k) * rate / double(n) / 1000)] += std::norm(x[k]);
  }
  return bands;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: resample_quality MODULE [OUT_RATE]\n");
    return 2;
  }
  const double out_rate = argc > 2 ? std::atof(argv[2]) : 44100;
  std::vector<float> card;
  double card_rate = 0;
  play::Sniff sniff;
  play::Input input;
  std::string error;
  pc::Host host;
  host.card.audio = [&](const int16_t* stereo, size_t frames, double rate_hz) {
    card_rate = rate_hz;
    for (size_t i = 0; i < 2 * frames; ++i) card.push_back(float(stereo[i]) / 32768.0f);
  };
  if (!play::PrepareInput(argv[1], input, error) || !play::SniffModule(input, sniff, error) ||
      !play::LoadOnMachine(input, sniff, host, error)) {
    std::fprintf(stderr, "resample_quality: %s\n", error.c_str());
    return 1;
  }
  play::BeginRun(play::RunLimits{});
  while (play::RunTo(play::RunElapsed() + pc::kClockHz / 20)) {
  }
  play::EndRun();
  pc::PowerOff();
  const size_t frames = card.size() / 2;

  // Room for both outputs first, so that the times are the resamplers' own.
  host::FloatFrames a;
  a.resize(size_t(double(frames) * out_rate / card_rate + 4096) * 2);
  a.clear();  // keeps its pages
  std::vector<float> b(a.capacity());
  // CPU time of this thread, the best of five rounds taken in turn: on a shared machine
  // the wall time moves with the load, and the best round is the one least disturbed.
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  double best_ours = 1e30, best_soxr = 1e30;
  for (int round = 0; round < 5; ++round) {
    a.clear();
    const double t0 = cpu();
    host::Resampler ours(out_rate);
    for (size_t at = 0; at < frames; at += 4096)
      ours.Put(card.data() + 2 * at, std::min<size_t>(4096, frames - at), card_rate, a);
    ours.Flush(a);
    const double t1 = cpu();
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    size_t made = 0;
    b.resize(a.capacity());
    soxr_oneshot(card_rate, out_rate, 2, card.data(), frames, nullptr, b.data(), b.size() / 2,
                 &made, &io, &quality, &runtime);
    b.resize(made * 2);
    const double t2 = cpu();
    best_ours = std::min(best_ours, t1 - t0);
    best_soxr = std::min(best_soxr, t2 - t1);
  }

  const size_t n = std::min(a.size(), b.size());
  double sum = 0, sig = 0, peak = 0;
  std::vector<float> d(n);
  for (size_t i = 0; i < n; ++i) {
    d[i] = a[i] - b[i];
    sum += double(d[i]) * d[i];
    sig += double(b[i]) * b[i];
    peak = std::max(peak, double(std::fabs(d[i])));
  }
  std::printf("%s: card %.2f Hz to %.0f Hz, %zu and %zu frames\n", argv[1], card_rate, out_rate,
              a.size() / 2, b.size() / 2);
  std::printf("  signal %.1f dBFS RMS; difference %.1f dBFS RMS, %.1f dBFS peak\n",
              Db(std::sqrt(sig / double(n))), Db(std::sqrt(sum / double(n))), Db(peak));
  const double out_frames = double(a.size() / 2);
  std::printf(
      "  CPU time, best of 5: ours %.3f s (%.2f ns a frame), libsoxr HQ %.3f s (%.2f ns): "
      "%.2fx\n",
      best_ours, best_ours * 1e9 / out_frames, best_soxr, best_soxr * 1e9 / out_frames,
      best_soxr / best_ours);
  const std::vector<double> diff = BandPower(d, 2, out_rate), signal = BandPower(b, 2, out_rate);
  std::printf("  left channel per band (dB, difference below the signal's loudest band):\n");
  double top = 0;
  for (double s : signal) top = std::max(top, s);
  for (size_t k = 0; k < diff.size() && k * 1000 < out_rate / 2; ++k)
    std::printf("    %2zu-%2zu kHz  signal %6.1f  difference %6.1f\n", k, k + 1,
                10 * std::log10(std::max(signal[k], 1e-30) / top),
                10 * std::log10(std::max(diff[k], 1e-30) / top));
  return 0;
}
