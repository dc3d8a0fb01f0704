// The web host's runs on the native machine: still pictures against snowstar-capture,
// and the paced show driven the way the page drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "host/web/web_host.h"
#include "intro/intro.h"
#include "pc/clock.h"
#include "pc/vga.h"
#include "player/program_tail.h"
#include "tests/common/run_command.h"

namespace {

// snowstar-capture's file carries the show's tail: this process runs the show from it,
// with the positions its tail record holds.
pc::Config Machine() {
  static const bool read = [] {
    std::ifstream in(SNOWSTAR_CAPTURE, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = file.find(std::string(ProgramTail.marker, sizeof ProgramTail.marker));
    if (at == std::string::npos || at + sizeof ProgramTail > file.size()) return false;
    std::memcpy(&ProgramTail, file.data() + at, sizeof ProgramTail);
    return ProgramTail.module_offset != 0;
  }();
  EXPECT_TRUE(read) << "no tail record in " << SNOWSTAR_CAPTURE;
  pc::Config c;
  c.host.files.program_path = SNOWSTAR_CAPTURE;
  return c;
}

std::vector<std::string> CaptureLines() {
  std::string out;
  EXPECT_EQ(testutil::RunCommand(std::string("'") + SNOWSTAR_CAPTURE + "' --crc", out), 0) << out;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("frame ", 0) == 0) lines.push_back(l);
  return lines;
}

TEST(WebHost, StillFramesGiveCapturesLines) {
  const std::vector<std::string> lines = CaptureLines();
  ASSERT_GT(lines.size(), 1000u);
  web::Host host(Machine(), [] { FAIL() << "a still run never waits"; });
  for (size_t frame : {size_t(75), size_t(331), lines.size()}) {
    host.RunStill(frame, web::kDefaultEscFrame);
    EXPECT_EQ(host.Line(), lines[frame - 1]);
    const web::Picture* p = host.Current();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->number, frame);
    EXPECT_EQ(p->rgba.size(), size_t(p->width) * p->height * 4);
  }
  // Beyond the end: the final frame, held.
  host.RunStill(lines.size() + 500, web::kDefaultEscFrame);
  EXPECT_EQ(host.Line(), lines.back());
}

// The page: an animation frame every 1/60 s; the first gesture after the first picture;
// Esc pressed once the show has reached frame 300: like a scripted key at the retrace
// where the program was held.
TEST(WebHost, LiveShowFollowsTheClockAndEndsOnEscLikeTheHeadlessHost) {
  struct Page {
    web::Host* host = nullptr;
    double now_ms = 0;
    uint64_t esc_frame = 0, last_shown = 0, ticks = 0, skips = 0, on_time = 0;
    bool ok = true, skipped_before = false;
  } page;
  web::Host host(Machine(), [&page] {
    web::Host& h = *page.host;
    do {
      if (page.ticks++ == 0) h.Begin();
      page.now_ms += 1000.0 / 60;
      h.pacer().FollowWall(page.now_ms);
      h.Refresh();
      const web::Picture* p = h.Current();
      // On screen: the picture due at the clock's moment, never one from the future, never
      // one older than the last; at 60 Hz about one frame in seven is left out, never two
      // at once and never at two refreshes in a row.
      if (!p || p->time_clocks > h.pacer().ShowTime() || p->number < page.last_shown ||
          h.pending() > web::Host::kPending) {
        page.ok = false;
        ADD_FAILURE() << "frame " << (p ? p->number : 0) << " at " << h.pacer().ShowTime();
      }
      if (p && page.last_shown > 0) {
        const uint64_t step = p->number - page.last_shown;
        if (step > 2 || (step == 2 && page.skipped_before)) {
          page.ok = false;
          ADD_FAILURE() << "from frame " << page.last_shown << " to " << p->number;
        }
        if (step == 2) ++page.skips;
        page.skipped_before = step == 2;
        if (step >= 1 && p->number == host::FrameDueAt(h.pacer().ShowTime())) ++page.on_time;
      }
      if (p) page.last_shown = p->number;
      if (page.esc_frame == 0 && p && p->number >= 300) {
        page.esc_frame = web::Pacer::FrameAt(pc::Now());  // the retrace the program is held at
        h.keys().Push("Escape", true);
      }
    } while (!h.MayRun());
  });
  page.host = &host;
  host.sound().Start(48000);
  EXPECT_EQ(host.RunLive(), 0);
  const uint64_t frames = pc::FrameCount(), end_time = pc::Now();
  EXPECT_TRUE(page.ok);
  ASSERT_GE(page.esc_frame, 300u);
  // About one animation frame per 1/60 s of the show, and the frames left out the show's
  // rate less the page's over that time.
  EXPECT_NEAR(double(page.ticks), double(end_time) / pc::kClockHz * 60, 10);
  EXPECT_NEAR(double(page.skips), double(end_time) / pc::kClockHz * (125875.0 / 1796 - 60), 12);
  EXPECT_GT(page.on_time, page.ticks * 9 / 10);
  // The sound handed over covers the run at the output rate.
  EXPECT_NEAR(double(host.sound().produced()), double(end_time) * 48000 / pc::kClockHz, 2);

  headless::Options o;
  o.config = Machine();
  o.keys = {{page.esc_frame, 0x01}};
  const headless::Result r = headless::Run(IntroMain, o);
  EXPECT_EQ(frames, r.frames);
  EXPECT_EQ(end_time, r.end_time_clocks);
}

}  // namespace

namespace more {

TEST(WebHost, TheShowEndsTheClosingsLengthAfterEsc) {
  for (uint64_t esc : {1ull, 2ull, 731ull, 1200ull, 3001ull}) {
    headless::Options o;
    o.config = Machine();
    o.keys = {{esc, 0x01}};
    o.max_frames = esc + web::kClosingFrames + 100;  // a show that went on would be stopped
    const headless::Result r = headless::Run(IntroMain, o);
    EXPECT_FALSE(r.capped) << "Esc at " << esc;
    EXPECT_EQ(r.frames, esc + web::kClosingFrames) << "Esc at " << esc;
  }
}

TEST(WebHost, StillAddressesAreCheckedBeforeRunning) {
  const uint64_t furthest = web::FurthestFrame();
  EXPECT_EQ(furthest, web::Pacer::FrameAt(600ull * pc::kClockHz));
  struct Case {
    const char* frame;
    const char* esc;  // nullptr: not given
    uint64_t want_frame, want_esc;
    const char* refusal;  // a part of the message; nullptr: accepted
  };
  const Case cases[] = {
      {"331", nullptr, 331, 1200, nullptr},
      {"0001528", nullptr, 1528, 1200, nullptr},
      {"329", "1", 329, 1, nullptr},
      {"1529", nullptr, 0, 0, "with Esc at frame 1200 the show ends at frame 1528"},
      {"330", "1", 0, 0, "the show ends at frame 329"},
      {"0", nullptr, 0, 0, "frame=0: the frame must be a whole number from 1"},
      {"", nullptr, 0, 0, "frame=: the frame must be a whole number from 1"},
      {"-5", nullptr, 0, 0, "frame=-5: the frame must be"},
      {"12.5", nullptr, 0, 0, "frame=12.5: the frame must be"},
      {"abc", "5", 0, 0, "frame=abc: the frame must be"},
      {"100", "0", 0, 0, "esc=0: the Esc frame must be a whole number from 1"},
      {"100", "x1", 0, 0, "esc=x1: the Esc frame must be"},
      {"100", "", 0, 0, "esc=: the Esc frame must be"},
      {"999999999", "999999999", 0, 0, "a still goes up to frame "},
      {"99999999999999999999999", "99999999999999999999999", 0, 0, "a still goes up to frame"},
      {"99999999999999999999999", nullptr, 0, 0, "the show ends at frame 1528"},
      // The number as it was asked for, not as far as it was read.
      {"99999999999999999999", nullptr, 0, 0, "frame 99999999999999999999: with Esc at frame"},
      {"99999999999999999999", "99999999999999999999", 0, 0,
       "frame 99999999999999999999: a still goes up to frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("frame=") + c.frame + " esc=" + (c.esc ? c.esc : "(none)"));
    const web::StillRequest r =
        web::ParseStill(c.frame, c.esc ? std::optional<std::string_view>(c.esc) : std::nullopt);
    if (c.refusal) {
      EXPECT_NE(r.refusal.find(c.refusal), std::string::npos) << r.refusal;
    } else {
      EXPECT_EQ(r.refusal, "");
      EXPECT_EQ(r.frame, c.want_frame);
      EXPECT_EQ(r.esc_frame, c.want_esc);
    }
  }
  // The furthest still is allowed when Esc comes late enough, the one after it is not.
  const std::string last = std::to_string(furthest), next = std::to_string(furthest + 1);
  EXPECT_EQ(web::ParseStill(last, "100000").refusal, "");
  EXPECT_NE(web::ParseStill(next, "100000").refusal.find("minutes into the show"),
            std::string::npos);
}

TEST(WebHost, MomentsAreSecondsFromZeroToTenMinutes) {
  struct Case {
    const char* text;
    uint64_t clocks;
    const char* refusal;
  };
  const uint64_t hz = pc::kClockHz;
  const Case cases[] = {
      {"0", 0, nullptr},
      {"15", 15 * hz, nullptr},
      {"12.5", 12 * hz + hz / 2, nullptr},
      {"0.000001", hz / 1000000, nullptr},
      {"600", 600 * hz, nullptr},
      {"600.5", 0, "a link goes up to 600 seconds"},
      {"99999999999", 0, "a link goes up to 600 seconds"},
      {"", 0, "at=: the moment must be a number of seconds"},
      {"-3", 0, "at=-3: the moment must be"},
      {"1e3", 0, "the moment must be"},
      {"12.", 0, "the moment must be"},
      {".5", 0, "the moment must be"},
      {"1.2.3", 0, "the moment must be"},
      {"1.1234567", 0, "the moment must be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("at=") + c.text);
    const web::Moment m = web::ParseMoment(c.text);
    if (c.refusal) {
      EXPECT_NE(m.refusal.find(c.refusal), std::string::npos) << m.refusal;
    } else {
      EXPECT_EQ(m.refusal, "");
      EXPECT_EQ(m.clocks, c.clocks);
    }
  }
}

// A page of animation frames every 1/60 s that makes its gesture at once and keeps the
// sound handed over; Esc once frame esc_after is on screen.
struct LivePage {
  web::Host* host = nullptr;
  double now_ms = 0;
  uint64_t esc_after = 0, first_shown = 0, ticks = 0;
  std::vector<uint8_t> first_rgba;
  std::vector<float> sound;
  bool pressed = false;

  void Wait() {
    web::Host& h = *host;
    do {
      if (ticks++ == 0) h.Begin();
      now_ms += 1000.0 / 60;
      h.pacer().FollowWall(now_ms);
      h.Refresh();
      const web::Picture* p = h.Current();
      if (p && first_shown == 0) {
        first_shown = p->number;
        first_rgba = p->rgba;
      }
      if (!pressed && p && p->number >= esc_after) {
        h.keys().Push("Escape", true);
        pressed = true;
      }
      sound.insert(sound.end(), h.sound().data(), h.sound().data() + 2 * h.sound().frames());
      h.sound().Clear();
    } while (!h.MayRun());
  }
};

TEST(WebHost, ALiveRunFromAMomentStartsAtItsFrameAndItsSoundIsTheWholeRunsFromThere) {
  const uint64_t start = 10ull * pc::kClockHz;
  // The first frame delivered at or after the moment: frame N comes at retrace N + 1.
  uint64_t want_first = web::Pacer::FrameAt(start);
  if (pc::RetraceStart(want_first) == start) --want_first;

  LivePage from0, later;
  web::Host a(Machine(), [&from0] { from0.Wait(); });
  web::Host b(Machine(), [&later] { later.Wait(); });
  from0.host = &a;
  later.host = &b;
  from0.esc_after = later.esc_after = 900;
  a.sound().Start(48000);
  b.sound().Start(48000);
  EXPECT_EQ(a.RunLive(0), 0);
  EXPECT_EQ(b.RunLive(start), 0);
  EXPECT_EQ(from0.first_shown, 1u);
  EXPECT_EQ(later.first_shown, want_first);

  // Its picture is the still's.
  web::Host still(Machine(), [] {});
  still.RunStill(want_first, 100000);
  ASSERT_NE(still.Current(), nullptr);
  EXPECT_TRUE(later.first_rgba == still.Current()->rgba) << "the first picture differs";

  // The sound from the moment on is the whole run's, up to a second before either Esc.
  const uint64_t first = b.sound().first_frame();
  EXPECT_EQ(first, (start * 48000 + pc::kClockHz - 1) / pc::kClockHz);
  const size_t compare = 2 * 48000 * 2;  // 2 s: frame 900 is 2.8 s after the moment
  ASSERT_GT(later.sound.size(), compare);
  ASSERT_GT(from0.sound.size(), 2 * first + compare);
  size_t differ = 0;
  for (size_t j = 0; j < compare; ++j) differ += later.sound[j] != from0.sound[2 * first + j];
  EXPECT_EQ(differ, 0u);
  // Loud enough to mean something: not silence.
  float peak = 0;
  for (size_t j = 0; j < compare; ++j) peak = std::max(peak, std::abs(later.sound[j]));
  EXPECT_GT(peak, 0.05f);
}

// The live sound is the card's raised by the show's one gain (15.2 dB, to the films'
// loudness): its RMS over the run against the headless card output's, whose level stays.
TEST(WebHost, TheLiveSoundIsTheCardsRaisedToTheFilmsLoudness) {
  LivePage page;
  web::Host h(Machine(), [&page] { page.Wait(); });
  page.host = &h;
  page.esc_after = 400;
  h.sound().Start(48000);
  ASSERT_EQ(h.RunLive(0), 0);
  const uint64_t esc_frame = pc::FrameCount() - web::kClosingFrames;

  headless::Options o;
  o.config = Machine();
  o.keys = {{esc_frame, 0x01}};
  double card_sum = 0;
  uint64_t card_n = 0;
  o.config.host.card.audio = [&](const int16_t* st, size_t n, double) {
    for (size_t i = 0; i < 2 * n; ++i) card_sum += (st[i] / 32768.0) * (st[i] / 32768.0);
    card_n += 2 * n;
  };
  headless::Run(IntroMain, o);
  ASSERT_GT(card_n, 0u);
  double live_sum = 0;
  for (float v : page.sound) live_sum += double(v) * v;
  const double card_rms = std::sqrt(card_sum / card_n);
  const double live_rms = std::sqrt(live_sum / page.sound.size());
  ASSERT_GT(card_rms, 0.005);  // not silence
  // 15.2 dB is a factor of 5.754; linear interpolation to 48000 Hz keeps the level to 2%.
  EXPECT_NEAR(live_rms / card_rms, 5.754, 0.12);
}

// Blending on the page: a refresh between two retraces shows the two pictures mixed by
// where its moment falls, each byte (a * (256 - w) + b * w + 128) / 256, a and b the
// stills of those frames.
TEST(WebHost, ABlendedRefreshMixesTheTwoFramesByTheMoment) {
  struct Seen {
    uint64_t number = 0, t = 0;
    std::vector<uint8_t> rgba;
  } seen;
  double now_ms = 0;
  uint64_t ticks = 0;
  web::Host* hp = nullptr;
  web::Host h(Machine(), [&] {
    web::Host& host = *hp;
    do {
      if (ticks++ == 0) host.Begin();
      now_ms += 1000.0 / 144;
      host.pacer().FollowWall(now_ms);
      host.Refresh();
      const web::Picture* p = host.Current();
      // One refresh well inside a frame of the greeting's start, where pictures move.
      if (seen.number == 0 && p && p->number >= 340) {
        const uint64_t t = host.pacer().ShowTime();
        const uint64_t n = host::FrameDueAt(t);
        const uint64_t from = host::FrameTime(n), to = host::FrameTime(n + 1);
        if (p->number == n && t - from > (to - from) / 4 && to - t > (to - from) / 4) {
          seen = {p->number, t, p->rgba};
          host.keys().Push("Escape", true);
        }
      }
    } while (!host.MayRun());
  });
  hp = &h;
  h.set_blend(true);
  h.sound().Start(0);
  ASSERT_EQ(h.RunLive(0), 0);
  ASSERT_NE(seen.number, 0u) << "no refresh between two retraces was seen";

  web::Host still(Machine(), [] {});
  still.RunStill(seen.number, 100000);
  const std::vector<uint8_t> a = still.Current()->rgba;
  still.RunStill(seen.number + 1, 100000);
  const std::vector<uint8_t> b = still.Current()->rgba;
  ASSERT_EQ(a.size(), seen.rgba.size());
  ASSERT_EQ(b.size(), seen.rgba.size());
  ASSERT_FALSE(a == b) << "the two frames are alike: nothing to tell a mix by";
  const uint64_t from = host::FrameTime(seen.number), to = host::FrameTime(seen.number + 1);
  const uint64_t w = (seen.t - from) * 256 / (to - from);
  size_t differ = 0, between = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    differ += seen.rgba[i] != uint8_t((a[i] * (256 - w) + b[i] * w + 128) >> 8);
    between += a[i] != b[i] && seen.rgba[i] != a[i] && seen.rgba[i] != b[i];
  }
  EXPECT_EQ(differ, 0u) << "weight " << w;
  EXPECT_GT(between, 0u) << "the mix is neither picture anywhere";
}

}  // namespace more
