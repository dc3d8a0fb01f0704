// snowstar-play: plays or renders a MOD or S3M module on the intro's player and card model.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/gf1.h"
#include "pc/machine.h"
#include "play_live.h"
#include "play_module.h"
#include "play_options.h"
#include "play_run.h"
#include "play_wav.h"
#include "player/song.h"

namespace {

using namespace play;

constexpr double kNoEndCapSeconds = 3600;  // a song that never repeats stops after this

// Returns the exit code, so callers can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "snowstar-play: %s\n", message.c_str());
  return 1;
}

std::string Duration(uint64_t units) {
  const uint64_t ms = (units * 1000 + pc::kClockHz / 2) / pc::kClockHz;
  char b[64];
  std::snprintf(b, sizeof b, "%llu:%02llu.%03llu (%llu.%03llu s)",
                (unsigned long long)(ms / 60000), (unsigned long long)(ms / 1000 % 60),
                (unsigned long long)(ms % 1000), (unsigned long long)(ms / 1000),
                (unsigned long long)(ms % 1000));
  return b;
}

pc::Host SinkHost() {
  pc::Host host;
  host.has_display = false;
  // Looks the sink up for every block, so it can be set after power-on, as PlayLive does, or
  // before it, as Render does.
  host.audio = [](const int16_t* stereo, size_t frames, double rate_hz) {
    if (CurrentSink()) CurrentSink()(stereo, frames, rate_hz);
  };
  return host;
}

RunLimits Limits(const Options& o) {
  RunLimits l;
  // With --seconds alone the loop count is 0, which leaves the time as the only limit; with
  // neither option the song plays once.
  l.loops = o.loops ? *o.loops : (o.seconds ? 0 : 1);
  // The cap grows with the loops, so --loops 3 allows 10800 s. An explicit --seconds replaces it
  // whatever the loop count.
  const double cap = o.seconds ? *o.seconds : kNoEndCapSeconds * l.loops;
  l.max_time = uint64_t(cap * pc::kClockHz + 0.5);
  l.global_volume = o.global_volume;
  return l;
}

// The length of one playing of the song (or of the limited run), found by running the
// song without sound. Returns 0 when the song did not end within the cap.
bool MeasureRun(const Options& o, const Sniff& sniff, const RunLimits& limits,
                uint64_t& length, bool& ended, std::string& error) {
  if (!LoadOnMachine(o.file, sniff, pc::Host{}, error)) return false;
  RunLimits quiet = limits;
  // The measuring pass must print no rows or trace lines, or they would appear twice.
  quiet.positions = nullptr;
  quiet.trace = nullptr;
  BeginRun(quiet);
  // Advances by one emulated second at a time until RunTo reports that the run is over.
  while (RunTo(RunElapsed() + pc::kClockHz)) {
  }
  length = RunEndTime();
  ended = FirstPlayingEnd() != 0 || SongHalted();
  EndRun();
  // Leaves the machine off so that the caller can load the module again and start from a fresh
  // state.
  pc::PowerOff();
  return true;
}

int Info(const Options& o, const Sniff& sniff) {
  std::string error;
  if (!LoadOnMachine(o.file, sniff, pc::Host{}, error)) return Fail(error);
  if (o.voices) {
    std::printf("voices: %u\nrate: %g Hz\n", pc::Gf1ActiveVoices(), pc::Gf1RateHz());
  }
  // With --voices alone the work ends here, without the song run that --info needs for the
  // duration.
  if (!o.info) return 0;
  std::printf("title: %s\n", SongTitle().c_str());
  std::printf("format: %s\n", FormatName().c_str());
  std::printf("channels: %u\n", SongInfo.UsedChannels);
  std::printf("instruments: %u\n", SongInfo.InstrumentCount);
  std::printf("patterns: %u\n", PatternCount);
  std::printf("length: %u orders\n", SongInfo.SongLength);
  // Measuring can take a while, so what is known already is shown first.
  std::fflush(stdout);
  RunLimits once;
  // The duration is always for one playing, even when --loops or --seconds is given.
  once.loops = 1;
  once.max_time = uint64_t(kNoEndCapSeconds * pc::kClockHz);
  uint64_t length = 0;
  bool ended = false;
  // MeasureRun loads the module anew, so the facts above are printed before the machine goes off.
  pc::PowerOff();
  if (!MeasureRun(o, sniff, once, length, ended, error)) return Fail(error);
  if (ended) {
    std::printf("duration: %s\n", Duration(length).c_str());
  } else {
    std::printf("duration: more than %s (no end found)\n", Duration(length).c_str());
  }
  return 0;
}

void Progress(uint64_t done, uint64_t total) {
  if (total == 0) return;
  // Held at 1 so that the count of blanks cannot go negative. For 50 of 200, f is 0.25, giving 7
  // marks, 23 blanks and 25%.
  const double f = done >= total ? 1.0 : double(done) / double(total);
  const int width = 30, filled = int(f * width);
  std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
               std::string(size_t(width - filled), ' ').c_str(), int(f * 100));
  std::fflush(stderr);
}

int Render(const Options& o, const Sniff& sniff) {
  std::string error;
  RunLimits limits = Limits(o);
  // The bar costs a whole silent run beforehand to learn the total, so it is used only when a file
  // is written and someone can see it.
  const bool progress = !o.output.empty() && isatty(STDERR_FILENO);
  uint64_t total = 0;
  if (progress) {
    bool ended = false;
    if (!MeasureRun(o, sniff, limits, total, ended, error)) return Fail(error);
  }
  WavFile wav;
  Resampler resampler(o.rate_hz);
  std::vector<int16_t> out;
  uint64_t card_frames = 0;
  bool write_failed = false;
  if (!o.output.empty()) {
    if (!wav.Open(o.output, o.rate_hz, error)) return Fail(error);
    // Without an output file no sink is set, and --trace or --positions run with the sound
    // dropped. The frame limit is applied in card frames, before resampling changes their number.
    CurrentSink() = [&](const int16_t* stereo, size_t frames, double rate_hz) {
      const uint64_t allowed = FramesAllowed(rate_hz);
      if (card_frames >= allowed || write_failed) return;
      if (card_frames + frames > allowed) frames = size_t(allowed - card_frames);
      card_frames += frames;
      out.clear();
      if (!resampler.Put(stereo, frames, rate_hz, out) ||
          !wav.Write(out.data(), out.size() / 2)) {
        write_failed = true;
      }
    };
  }
  if (!LoadOnMachine(o.file, sniff, SinkHost(), error)) return Fail(error);
  if (o.positions) limits.positions = stdout;
  if (o.trace) limits.trace = stdout;
  BeginRun(limits);
  auto last = std::chrono::steady_clock::now();
  // Steps of 50 ms of song time keep the bar moving and let a failed write end the loop soon.
  const uint64_t step = pc::kClockHz / 20;
  while (RunTo(RunElapsed() + step) && !write_failed) {
    if (progress) {
      const auto now = std::chrono::steady_clock::now();
      if (now - last > std::chrono::milliseconds(100)) {
        Progress(RunElapsed(), total);
        last = now;
      }
    }
  }
  if (progress) {
    Progress(total, total);
    std::fputc('\n', stderr);
  }
  // Reaching the time asked for with --seconds counts as an end, so the closing warning is only
  // for a song stopped by the default cap.
  const bool ended = FirstPlayingEnd() != 0 || SongHalted() || o.seconds.has_value();
  EndRun();
  out.clear();
  if (!o.output.empty() && !write_failed) {
    // The resampler still holds the tail of the sound, which must reach the file before it is
    // closed.
    if (!resampler.Flush(out) || !wav.Write(out.data(), out.size() / 2)) write_failed = true;
  }
  CurrentSink() = nullptr;
  pc::PowerOff();
  std::fflush(stdout);
  if (!o.output.empty()) {
    if (write_failed && !resampler.error().empty()) return Fail(resampler.error());
    // Close stands first in the condition so that it runs even after a failed write.
    if (!wav.Close(error) || write_failed) {
      return Fail(error.empty() ? "writing '" + o.output + "' failed" : error);
    }
  }
  if (!ended) std::fprintf(stderr, "snowstar-play: the song found no end; stopped after %s\n",
                           Duration(RunEndTime()).c_str());
  return 0;
}

int Live(const Options& o, const Sniff& sniff) {
  std::string error;
  const RunLimits limits = Limits(o);
  uint64_t total = 0;
  bool ended = false;
  // A full silent run comes first, only to give the status line its total; the module is then
  // loaded again for playing.
  if (!MeasureRun(o, sniff, limits, total, ended, error)) return Fail(error);
  if (!LoadOnMachine(o.file, sniff, SinkHost(), error)) return Fail(error);
  const std::string title = SongTitle();
  BeginRun(limits);
  const bool ok = PlayLive(title, total, error);
  EndRun();
  pc::PowerOff();
  return ok ? 0 : Fail(error);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, o, error)) return Fail(error + " (see --help)");
  if (o.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (o.version) {
    std::printf("snowstar-play %s\n", SNOWSTAR_VERSION);
    return 0;
  }
  Sniff sniff;
  if (!SniffModule(o.file, sniff, error)) return Fail(error);
  try {
    // The order decides between combined options: --info or --voices wins over rendering, and
    // --trace or --positions selects Render even without an output file.
    if (o.info || o.voices) return Info(o, sniff);
    if (!o.output.empty() || o.trace || o.positions) return Render(o, sniff);
    return Live(o, sniff);
  } catch (const pc::ProgramExit& e) {
    return Fail("the player stopped with run-time error " + std::to_string(e.code));
  }
}
