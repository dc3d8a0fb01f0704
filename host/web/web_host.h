// The web host: the show on a fresh PC, its pictures and sound handed to the page.
// The program runs inside Run; where it must wait for the page's clock it calls the
// wait hook, which in the browser suspends it until the page's next animation frame.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/frame_pacing.h"
#include "host/common/show_crc.h"
#include "host/web/keys.h"
#include "host/web/pacer.h"
#include "host/web/sound_out.h"
#include "pc/machine.h"

namespace web {

// A picture for the canvas: RGBA bytes, row by row.
struct Picture {
  uint64_t number = 0;       // the frame's number (1 = after the first retrace)
  uint64_t time_clocks = 0;  // emulated time of its retrace
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Where snowstar-capture lets Esc arrive unless told otherwise.
constexpr uint64_t kDefaultEscFrame = 1200;
// The closing after the pass that saw Esc (the fade, the closing picture rising, the end
// screen sliding in) always takes these frames: the show's last frame is the Esc frame
// plus these.
constexpr uint64_t kClosingFrames = 328;
// How far into the show a still or a link may go: ten minutes (the show is computed up
// to there, a few seconds in a browser).
constexpr uint64_t kFurthestSeconds = 600;
uint64_t FurthestFrame();  // the frame number ten minutes in

// A still as the page's address asks for it: frame=N and esc=M, each a whole number from 1
// (esc missing: kDefaultEscFrame). refusal says why the page cannot show it (empty: it can).
struct StillRequest {
  uint64_t frame = 0, esc_frame = kDefaultEscFrame;
  std::string refusal;
};
StillRequest ParseStill(std::string_view frame, std::optional<std::string_view> esc);

// A moment of the live show as a link gives it: at=SECONDS, a decimal number from 0 up to
// kFurthestSeconds (at most six decimals). In clock units; refusal as above.
struct Moment {
  uint64_t clocks = 0;
  std::string refusal;
};
Moment ParseMoment(std::string_view seconds);

class Host {
 public:
  static constexpr size_t kPending = 8;  // pictures made ahead of the clock

  // machine: the configuration every run starts from (program file, font); the host
  // sets its callbacks. wait: suspends the program until the page lets it run on.
  Host(pc::Config machine, std::function<void()> wait)
      : machine_(std::move(machine)), wait_(std::move(wait)) {}

  // Called now and then (every kBreathe of real time) while a run computes frames nobody
  // waits for: a still, or the way to a live show's first moment. The page lets the
  // browser draw and handle events there.
  static constexpr std::chrono::milliseconds kBreathe{40};
  void set_breathe(std::function<void()> breathe) { breathe_ = std::move(breathe); }

  // Still: runs the show as fast as it can up to frame `frame` (or its end, if sooner),
  // the keyboard reporting Esc from frame esc_frame on, and keeps that frame's picture
  // and line (Line()). No sound is handed over and nothing waits.
  int RunStill(uint64_t frame, uint64_t esc_frame);
  // Live: the show paced by the pacer; holds at the first picture until Begin().
  // Sound goes to sound() at its output rate (set it before). Returns the exit code.
  // From start_clocks on: the frames before it are run as fast as they come, with no
  // picture and no sound; the first picture is the first frame at or after it.
  int RunLive(uint64_t start_clocks = 0);
  // The visitor's gesture: the clock may start, from the picture held.
  void Begin() {
    begun_ = true;
    pacer_.Resume();
  }
  // Whether the page may let the program run on now.
  bool MayRun() const { return running_ && begun_ && pacer_.MayRun() && count_ < kPending; }
  bool running() const { return running_; }
  // Whether a live run is still on its way to its first picture.
  bool seeking() const { return running_ && seeking_; }

  // A refresh of the page (an animation frame): the picture for the pacer's show time,
  // picked by the pacing the desktop shares (the frame due then, skipping at most one and
  // never at two refreshes in a row; older pictures are dropped). With blend, the next
  // picture mixed in by the moment's place between the two.
  void Refresh();
  void set_blend(bool blend) { blend_ = blend; }
  // The picture on screen: the one the last Refresh picked; before any refresh, the first
  // made. Null when none is made.
  const Picture* Current();
  // Pictures made and not yet due; the newest frame made (the one the program is held at).
  size_t pending() const { return count_; }
  uint64_t newest_frame() const { return newest_frame_; }

  // Still mode's result: "frame N picture XXXXXXXX sound YYYYYYYY".
  const std::string& Line() const { return line_; }

  Pacer& pacer() { return pacer_; }
  KeyQueue& keys() { return keys_; }
  SoundOut& sound() { return sound_; }

 private:
  void Reset();
  void OnLiveFrame(const pc::Frame& f);
  void KeepFrame(const pc::Frame& f);
  void MakePicture(const pc::Frame& f, Picture& out);
  void Breathe();

  pc::Config machine_;
  std::function<void()> wait_;
  std::function<void()> breathe_;
  std::chrono::steady_clock::time_point breathed_{};
  uint64_t start_clocks_ = 0;
  bool seeking_ = false;
  Pacer pacer_;
  KeyQueue keys_;
  SoundOut sound_;
  host::ShowCrc crc_;
  bool running_ = false;
  bool begun_ = false;

  host::FramePacer frame_pacer_;
  bool blend_ = false;
  Picture mixed_;  // the picture on screen when two are blended
  bool show_mixed_ = false;
  std::array<Picture, kPending + 1> ring_{};  // pending pictures and the one on screen
  size_t head_ = 0, count_ = 0;               // oldest pending, number pending
  size_t shown_ = kPending + 1;               // slot on screen (none yet)
  uint64_t newest_frame_ = 0;
  std::vector<uint32_t> rgb_;

  // Still mode: the newest frame's state, its line and its picture.
  struct KeptFrame {
    pc::Frame frame;
    std::vector<uint8_t> pixels, palette, text;
    std::string line;
  } kept_;
  std::string line_;
};

}  // namespace web
