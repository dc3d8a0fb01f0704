// Plays a module on the intro's own player and card model (the play tool's core).
#include "tools/music/card_render.h"

#include "pc/clock.h"
#include "pc/machine.h"
#include "playback/module.h"
#include "playback/run.h"
#include "player/control.h"

namespace music {

namespace {

RenderResult* g_result = nullptr;

void Collect(const int16_t* stereo, size_t frames, double rate_hz) {
  g_result->rate_hz = rate_hz;
  for (size_t i = 0; i < 2 * frames; i++) {
    if (stereo[i] == INT16_MAX || stereo[i] == INT16_MIN) g_result->clipped++;
  }
  g_result->stereo.insert(g_result->stereo.end(), stereo, stereo + 2 * frames);
}

uint64_t Units(double seconds) { return uint64_t(seconds * double(pc::kClockHz) + 0.5); }

}  // namespace

bool RenderModule(const std::string& path, const RenderOptions& options, RenderResult& result,
                  std::string& error) {
  result = RenderResult{};
  play::Sniff sniff;
  if (!play::SniffModule(path, sniff, error)) return false;
  pc::Host host;
  host.display.attached = false;
  host.card.audio = Collect;
  g_result = &result;
  play::SetLoadProfile(PlayProfile::kIntro);  // the intro plays its music by its own rules
  if (!play::LoadOnMachine(path, sniff, host, error)) {
    pc::PowerOff();
    g_result = nullptr;
    return false;
  }
  play::RunLimits limits;
  limits.loops = 0;  // the tail may run on into the next playing
  limits.max_time = Units(options.max_seconds);
  limits.global_volume = options.global_volume > 64 ? 64 : options.global_volume;
  play::BeginRun(limits);
  for (uint32_t c = 0; c < 32; c++) {
    if ((options.channel_mask >> c & 1) == 0) PlayerSetChannelEnabled(uint8_t(c), 0);
  }
  const uint64_t step = pc::kClockHz / 100;
  while (play::RunTo(play::RunElapsed() + step)) {
    const uint64_t first_end = play::FirstPlayingEnd();
    if (first_end != 0 && play::RunElapsed() >= first_end + Units(options.tail_seconds)) break;
  }
  if (play::FirstPlayingEnd() != 0) {
    result.loop_seconds = double(play::FirstPlayingEnd()) / double(pc::kClockHz);
  }
  play::EndRun();
  pc::PowerOff();
  g_result = nullptr;
  return true;
}

}  // namespace music
