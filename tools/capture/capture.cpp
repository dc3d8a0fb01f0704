// snowstar-capture: runs the show headless and writes its frames as PNG and its sound as WAV.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "capture_crc.h"
#include "capture_files.h"
#include "host/headless/headless.h"
#include "intro/intro.h"
#include "pc/clock.h"

namespace {

const char kUsage[] =
    "usage: snowstar-capture [--esc-at FRAME] [--frames all|LIST] [--every K] [--seed N] [--crc] --out DIR\n"
    "\n"
    "Runs the show on the headless machine, from the first frame to the end screen, and\n"
    "writes what the display showed and the sound card played:\n"
    "  DIR/frame-NNNNN.png  the picture after the N-th vertical retrace, counted from 1\n"
    "                       (320x200 in mode 13h with the exact palette colours, 720x400\n"
    "                       for the text screen)\n"
    "  DIR/show.wav         the card's whole output, 16-bit stereo at the card's rate\n"
    "\n"
    "  --esc-at FRAME   the keyboard reports Esc from frame FRAME on (default 1200)\n"
    "  --frames SEL     which frames to write: all (default), or a comma-separated list\n"
    "                   of frame numbers and ranges, e.g. 100,400,800-810\n"
    "  --every K        of the selected frames, write frames 1, 1+K, 1+2K, ... (default 1)\n"
    "  --seed N         seed of the random generator (default: from the fixed clock)\n"
    "  --out DIR        where to write (created if missing)\n"
    "  --crc            print \"frame N picture XXXXXXXX sound YYYYYYYY\" for each selected\n"
    "                   frame: CRC-32s of its RGB bytes and of the sound up to it, as\n"
    "                   16-bit little-endian stereo (--out is then optional)\n"
    "  --help           this text\n";

struct Args {
  uint64_t esc_at = 1200;
  bool all = true;
  std::set<uint64_t> frames;
  uint64_t every = 1;
  bool seeded = false;
  uint32_t seed = 0;
  std::string out;
  bool crc = false;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "snowstar-capture: %s\n(see snowstar-capture --help)\n", message.c_str());
  std::exit(2);
}

uint64_t Number(const std::string& s, const char* what) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 12) {
    Fail(std::string("bad ") + what + ": '" + s + "'");
  }
  return std::stoull(s);
}

void ParseFrames(const std::string& s, Args& a) {
  if (s == "all") {
    a.all = true;
    return;
  }
  a.all = false;
  size_t pos = 0;
  while (pos <= s.size()) {
    const size_t comma = s.find(',', pos);
    const std::string item = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    const size_t dash = item.find('-');
    if (dash == std::string::npos) {
      a.frames.insert(Number(item, "frame number"));
    } else {
      const uint64_t from = Number(item.substr(0, dash), "frame range");
      const uint64_t to = Number(item.substr(dash + 1), "frame range");
      if (to < from || to - from > 1000000) Fail("bad frame range: '" + item + "'");
      for (uint64_t n = from; n <= to; ++n) a.frames.insert(n);
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  if (a.frames.count(0)) Fail("frames are counted from 1");
}

Args Parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--help" || opt == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (opt == "--crc") {
      a.crc = true;
      continue;
    }
    if (i + 1 >= argc) Fail("missing value after " + opt);
    const std::string value = argv[++i];
    if (opt == "--esc-at") {
      a.esc_at = Number(value, "--esc-at frame");
      if (a.esc_at == 0) Fail("--esc-at counts frames from 1");
    } else if (opt == "--frames") {
      ParseFrames(value, a);
    } else if (opt == "--every") {
      a.every = Number(value, "--every");
      if (a.every == 0) Fail("--every needs a number of at least 1");
    } else if (opt == "--seed") {
      const uint64_t seed = Number(value, "--seed");
      if (seed > 0xFFFFFFFFu) Fail("--seed must fit in 32 bits");
      a.seeded = true;
      a.seed = static_cast<uint32_t>(seed);
    } else if (opt == "--out") {
      a.out = value;
    } else {
      Fail("unknown option " + opt);
    }
  }
  if (a.out.empty() && !a.crc) Fail("--out DIR is required");
  return a;
}

struct Capture {
  Args args;
  uint64_t written = 0, first = 0, last = 0;
  bool failed = false;
  std::vector<uint32_t> rgb;
};
Capture g;

void OnFrame(const pc::Frame& f) {
  if (g.failed) return;
  if (!g.args.all && !g.args.frames.count(f.number)) return;
  if ((f.number - 1) % g.args.every != 0) return;
  if (g.args.crc) CrcPrintFrame(f);
  if (g.args.out.empty()) return;
  int w = 0, h = 0;
  pc::FrameToRgb(f, g.rgb, w, h);
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(f.number));
  if (!SavePng(g.args.out + "/" + name, g.rgb, w, h)) {
    g.failed = true;
    return;
  }
  if (g.written == 0) g.first = f.number;
  g.last = f.number;
  ++g.written;
}

}  // namespace

int main(int argc, char** argv) {
  g.args = Parse(argc, argv);
  std::error_code ec;
  if (!g.args.out.empty()) std::filesystem::create_directories(g.args.out, ec);
  if (ec) Fail("cannot create " + g.args.out + ": " + ec.message());

  headless::Options o;
  o.keys = {{g.args.esc_at, 0x01}};
  o.on_frame = OnFrame;
  o.capture_audio = true;
  if (g.args.seeded) o.rand_seed = g.args.seed;
  o.max_frames = g.args.esc_at + 20000;  // the show ends some 330 frames after Esc
  o.capture_stderr = false;
  if (g.args.crc) CrcFollowSound(o);
  const headless::Result r = headless::Run(IntroMain, o);
  if (g.failed) return 1;
  if (g.args.out.empty()) return r.capped ? 1 : r.exit_code;

  // Without music the card plays nothing: the file is then silence of the run's length.
  std::vector<int16_t> audio = r.audio;
  uint32_t rate = static_cast<uint32_t>(r.audio_rate_hz + 0.5);
  if (audio.empty()) {
    rate = 44100;
    audio.assign(static_cast<size_t>(r.end_time_clocks * rate / pc::kClockHz) * 2, 0);
  }
  const std::string wav = g.args.out + "/show.wav";
  if (!SaveWav(wav, audio, rate)) return 1;

  if (g.written == 0) {
    std::printf("wrote no frames (the show delivered %llu)\n", static_cast<unsigned long long>(r.frames));
  } else {
    std::printf("wrote %llu frame%s to %s: frame-%05llu.png .. frame-%05llu.png (the show delivered %llu)\n",
                static_cast<unsigned long long>(g.written), g.written == 1 ? "" : "s", g.args.out.c_str(),
                static_cast<unsigned long long>(g.first), static_cast<unsigned long long>(g.last),
                static_cast<unsigned long long>(r.frames));
  }
  std::printf("wrote %s: %.2f s of 16-bit stereo at %u Hz%s\n", wav.c_str(),
              static_cast<double>(audio.size() / 2) / rate, rate,
              r.audio_rate_changed ? " (the card changed its rate during the run)" : "");
  if (r.capped) {
    std::printf("the show did not end within %llu frames and was stopped\n",
                static_cast<unsigned long long>(o.max_frames));
    return 1;
  }
  std::printf("the show exited with code %d\n", r.exit_code);
  return r.exit_code;
}
