// The web host's entry points for the page (WebAssembly build only).
//
// The page calls web_run_still or web_run_live; the program runs inside that call. When
// the live show is ahead of the page's clock, the program waits in web_wait: the module
// suspends (Asyncify) and the page wakes it on a later animation frame. While it is
// suspended the page may call every other entry point here.
#include <emscripten.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "host/web/web_host.h"
#include "pc/machine.h"

namespace {

// Suspends the program; the page keeps the wake-up and calls it when MayRun says so.
EM_JS(void, web_wait, (),
      { Asyncify.handleSleep(function(wakeUp) { Module.snowstarWake = wakeUp; }); });
// Lets the browser draw and handle events, then carries on (the page's onBreathe first).
EM_JS(void, web_breathe, (), {
  Asyncify.handleSleep(function(wakeUp) {
    if (Module.onBreathe) Module.onBreathe();
    setTimeout(wakeUp, 0);
  });
});

// The program file is the .wasm itself, which the page stores at this path before the
// first run; the console font is built into the module's file system.
pc::Config Machine() {
  pc::Config c;
  c.host.files.program_path = "/snowstar.wasm";
  c.host.display.font_path = "/font/default8x16.psf";
  return c;
}

web::Host g_host(Machine(), [] { web_wait(); });
char g_key_code[32];
std::string g_refusal;

}  // namespace

extern "C" {

// Still: frame and esc as the address gives them, as UTF-8 bytes with their lengths (a NUL
// in them is one more character, refused like any other; esc_length below 0: no esc, the
// default). Returns -1 when the page cannot show that still (web_refusal says why), else
// the program's exit code.
EMSCRIPTEN_KEEPALIVE int web_run_still(const char* frame, int frame_length, const char* esc,
                                       int esc_length) {
  const std::string_view f(frame, frame_length > 0 ? size_t(frame_length) : 0);
  const web::StillRequest r = web::ParseStill(
      f, esc_length >= 0
             ? std::optional<std::string_view>(std::string_view(esc, size_t(esc_length)))
             : std::nullopt);
  g_refusal = r.refusal;
  if (!r.refusal.empty()) return -1;
  g_host.set_breathe([] { web_breathe(); });
  return g_host.RunStill(r.frame, r.esc_frame);
}
// A moment as a link gives it (seconds): its emulated time in clock units, or -1 when it
// is refused (web_refusal says why).
EMSCRIPTEN_KEEPALIVE double web_moment(const char* seconds, int length) {
  const web::Moment m =
      web::ParseMoment(std::string_view(seconds, length > 0 ? size_t(length) : 0));
  g_refusal = m.refusal;
  return m.refusal.empty() ? double(m.clocks) : -1;
}
EMSCRIPTEN_KEEPALIVE const char* web_refusal() { return g_refusal.c_str(); }
// output_rate_hz: the audio context's rate; 0 for none yet (web_sound_rate names it later).
// start_clocks: the first picture's moment (web_moment), 0 for the start.
EMSCRIPTEN_KEEPALIVE int web_run_live(int output_rate_hz, double start_clocks) {
  if (output_rate_hz > 0)
    g_host.sound().Start(uint32_t(output_rate_hz));
  else
    g_host.sound().Hold();
  g_host.set_breathe([] { web_breathe(); });
  return g_host.RunLive(start_clocks > 0 ? uint64_t(start_clocks) : 0);
}
EMSCRIPTEN_KEEPALIVE int web_seeking() { return g_host.seeking(); }
// The newest frame the program has reached (a still's or a seek's progress).
EMSCRIPTEN_KEEPALIVE double web_frame_now() { return double(pc::FrameCount()); }
// The audio context's rate once there is one (0: no sound).
EMSCRIPTEN_KEEPALIVE void web_sound_rate(int output_rate_hz) {
  g_host.sound().Start(output_rate_hz > 0 ? uint32_t(output_rate_hz) : 0);
}
EMSCRIPTEN_KEEPALIVE void web_begin() { g_host.Begin(); }
EMSCRIPTEN_KEEPALIVE int web_may_run() { return g_host.MayRun(); }
EMSCRIPTEN_KEEPALIVE int web_running() { return g_host.running(); }

// Clocks: the sound played so far, or the animation frame's time.
// played counts the frames handed over, which begin at the stream's first_frame.
EMSCRIPTEN_KEEPALIVE void web_follow_sound(double played, double since_report_s) {
  web::SoundOut& s = g_host.sound();
  g_host.pacer().FollowSound(uint64_t(played) + s.first_frame(), s.produced(), s.output_rate(),
                             since_report_s);
}
EMSCRIPTEN_KEEPALIVE void web_follow_wall(double now_ms) { g_host.pacer().FollowWall(now_ms); }
// The page was hidden and is shown again: the show carries on from the picture on screen.
EMSCRIPTEN_KEEPALIVE void web_resume() { g_host.pacer().Resume(); }
// Emulated time of the sound handed over so far begins here (seconds).
EMSCRIPTEN_KEEPALIVE double web_sound_origin() {
  const web::SoundOut& s = g_host.sound();
  return s.output_rate() ? double(s.first_frame()) / s.output_rate() : 0;
}

// A refresh of the page: the picture for the clock's moment goes on screen; blend mixes
// the next one in by its weight.
EMSCRIPTEN_KEEPALIVE void web_refresh(int blend) {
  g_host.set_blend(blend != 0);
  g_host.Refresh();
}
// The picture on screen: its RGBA bytes, size and number (0: none yet).
EMSCRIPTEN_KEEPALIVE const uint8_t* web_picture() {
  const web::Picture* p = g_host.Current();
  return p ? p->rgba.data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int web_picture_width() {
  const auto* p = g_host.Current();
  return p ? p->width : 0;
}
EMSCRIPTEN_KEEPALIVE int web_picture_height() {
  const auto* p = g_host.Current();
  return p ? p->height : 0;
}
EMSCRIPTEN_KEEPALIVE double web_picture_number() {
  const auto* p = g_host.Current();
  return p ? double(p->number) : 0;
}
EMSCRIPTEN_KEEPALIVE int web_pending() { return int(g_host.pending()); }
EMSCRIPTEN_KEEPALIVE const char* web_line() { return g_host.Line().c_str(); }

// Sound made since the last hand-over: interleaved stereo floats at the output rate.
EMSCRIPTEN_KEEPALIVE const float* web_sound() { return g_host.sound().data(); }
EMSCRIPTEN_KEEPALIVE int web_sound_frames() { return int(g_host.sound().frames()); }
EMSCRIPTEN_KEEPALIVE void web_sound_clear() { g_host.sound().Clear(); }

// Keys: the page writes the DOM code into web_key_code(), then calls web_key.
EMSCRIPTEN_KEEPALIVE char* web_key_code() { return g_key_code; }
EMSCRIPTEN_KEEPALIVE void web_key(int down) {
  g_key_code[sizeof g_key_code - 1] = 0;
  g_host.keys().Push(g_key_code, down != 0);
}

}  // extern "C"
