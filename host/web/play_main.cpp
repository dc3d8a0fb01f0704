// The web player's entry points for play.html (WebAssembly build only): the page writes
// a picked file into the module's file system, loads it, and asks for the frames it needs
// as its sound plays them. Nothing here suspends: each call returns at once or within
// the time it is given.
#include <emscripten.h>

#include <cstdint>
#include <string>

#include "host/web/player.h"
#include "pc/clock.h"
#include "playback/module.h"

namespace {

web::Player g_player;
std::string g_error, g_text;

uint64_t Clocks(double seconds) {
  return seconds > 0 ? uint64_t(seconds * double(pc::kClockHz) + 0.5) : 0;
}
double Seconds(uint64_t clocks) { return double(clocks) / double(pc::kClockHz); }

}  // namespace

extern "C" {

// Loads the file at path (name: how messages call it) to play at rate_hz, or (crc) for
// the crc run at 44100 Hz. 0, or -1 with play_error's line.
EMSCRIPTEN_KEEPALIVE int play_load(const char* name, const char* path, int rate_hz, int crc) {
  g_error.clear();
  return g_player.Load(name, path, rate_hz > 0 ? uint32_t(rate_hz) : web::Player::kCrcRateHz,
                       crc != 0, g_error)
             ? 0
             : -1;
}
EMSCRIPTEN_KEEPALIVE const char* play_error() { return g_error.c_str(); }
// The line snowstar-play gives a file of its list that does not play:
// "skipping 'NAME': REASON".
EMSCRIPTEN_KEEPALIVE const char* play_skip_line(const char* name) {
  g_text = std::string("skipping '") + name + "': " + play::ReasonOf(g_error, name);
  return g_text.c_str();
}
EMSCRIPTEN_KEEPALIVE void play_unload() { g_player.Unload(); }

// Runs on until `frames` frames are made since the load (or budget_ms have passed): 1 while
// the song goes on, 0 once it is over and all is made.
EMSCRIPTEN_KEEPALIVE int play_run(double frames, double budget_ms) {
  return g_player.RunUntil(frames > 0 ? uint64_t(frames) : 0, budget_ms) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE const int16_t* play_sound() { return g_player.data(); }
EMSCRIPTEN_KEEPALIVE int play_sound_frames() { return int(g_player.frames()); }
EMSCRIPTEN_KEEPALIVE void play_sound_clear() { g_player.Clear(); }
EMSCRIPTEN_KEEPALIVE double play_made() { return double(g_player.made()); }

// Seeks: to seconds from the start, or by seconds from what frame `heard` is. 0, or -1
// with play_error's line (the song no longer loads).
EMSCRIPTEN_KEEPALIVE int play_seek(double seconds) {
  g_error.clear();
  return g_player.Seek(Clocks(seconds), g_error) ? 0 : -1;
}
EMSCRIPTEN_KEEPALIVE int play_seek_by(double seconds, double heard) {
  g_error.clear();
  const int64_t delta = seconds < 0 ? -int64_t(Clocks(-seconds)) : int64_t(Clocks(seconds));
  return g_player.SeekBy(delta, uint64_t(heard > 0 ? heard : 0), g_error) ? 0 : -1;
}
EMSCRIPTEN_KEEPALIVE void play_jump(int step) { g_player.JumpOrder(step); }
EMSCRIPTEN_KEEPALIVE void play_mute(int channel) { g_player.ToggleMute(channel); }
EMSCRIPTEN_KEEPALIVE double play_muted() { return double(g_player.muted()); }
EMSCRIPTEN_KEEPALIVE void play_gain(double delta_db) { g_player.AdjustGain(delta_db); }
EMSCRIPTEN_KEEPALIVE double play_gain_db() { return g_player.gain_db(); }
EMSCRIPTEN_KEEPALIVE void play_loop(int on) { g_player.SetLoop(on != 0); }
EMSCRIPTEN_KEEPALIVE int play_over() { return g_player.over() ? 1 : 0; }

// The song: its time heard at frame `heard` and its length (seconds, 0 unknown), title,
// format, rate.
EMSCRIPTEN_KEEPALIVE double play_time(double heard) {
  return Seconds(g_player.TimeAt(uint64_t(heard > 0 ? heard : 0)));
}
EMSCRIPTEN_KEEPALIVE double play_length() { return Seconds(g_player.length()); }
EMSCRIPTEN_KEEPALIVE const char* play_title() { return g_player.title().c_str(); }
EMSCRIPTEN_KEEPALIVE const char* play_format() { return g_player.format().c_str(); }
EMSCRIPTEN_KEEPALIVE int play_rate() { return int(g_player.rate_hz()); }

// The views at frame `heard` (web::ViewState's integers), and the pattern text around a row.
EMSCRIPTEN_KEEPALIVE const int32_t* play_view(double heard) {
  return &g_player.ViewAt(uint64_t(heard > 0 ? heard : 0)).order;
}
EMSCRIPTEN_KEEPALIVE const char* play_pattern(int order, int row, int visible, int channels) {
  g_text = g_player.PatternText(order, row, visible, channels);
  return g_text.c_str();
}
// After a crc run: "crc XXXXXXXX frames N".
EMSCRIPTEN_KEEPALIVE const char* play_line() {
  g_text = g_player.Line();
  return g_text.c_str();
}

}  // extern "C"
