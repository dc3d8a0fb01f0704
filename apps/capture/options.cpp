// snowstar-capture's command line: options, their checks and the help text.
#include "apps/capture/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "host/common/cli.h"

namespace capture {
namespace {

const char kUsage[] =
    "usage: snowstar-capture [OPTIONS] --out DIR | --video FILE | --crc\n"
    "\n"
    "Runs the show on the headless machine, from the first frame to the end screen, and\n"
    "writes what the display showed and the sound card played:\n"
    "  DIR/frame-NNNNN.png  the picture after the N-th vertical retrace, counted from 1\n"
    "                       (320x200 in mode 13h with the exact palette colours, 720x400\n"
    "                       for the text screen)\n"
    "  DIR/show.wav         the card's whole output, 16-bit stereo at the card's rate\n"
    "  FILE                 the show as one film, at 125875/1796 frames a second:\n"
    "                       .mkv lossless (FFV1 and FLAC), .mp4 (H.264 and AAC) or\n"
    "                       .webm (VP9 and Opus), shown at 4:3, ending on the end\n"
    "                       screen held for 3 seconds, with the chapters Logo,\n"
    "                       Greeting, Closing and End screen (.mkv and .mp4)\n"
#ifdef _WIN32
    "                       Not in this Windows build: films need FFmpeg's libraries,\n"
    "                       which it leaves out (write PNG frames and show.wav instead)\n"
#endif
    "\n"
    "  --esc-at FRAME   the keyboard reports Esc from frame FRAME on (default 1200; with\n"
    "                   --video, 3 seconds after the greeting's last page)\n"
    "  --frames SEL     which frames to write as PNG: all (default), none, or a comma-\n"
    "                   separated list of at most 1000 frame numbers and ranges, e.g.\n"
    "                   100,400,800-810 (a frame after the show's end is an error)\n"
    "  --every K        of the selected frames, write frames 1, 1+K, 1+2K, ... (default 1)\n"
    "  --seed N         seed of the random generator (default: from the fixed clock)\n"
    "  --out DIR        where to write the frames and show.wav (created if missing; the\n"
    "                   frames and show.wav of an earlier capture there are removed)\n"
    "  --video FILE     write the film (with or without --out)\n"
    "  --pixels square  each show pixel a 5x6 block of square film pixels: 1600x1200,\n"
    "                   4:3 in every player and on every site (default for .mp4, .webm)\n"
    "  --pixels 5:6     the show's own pixels, scaled alike both ways and shown at 4:3\n"
    "                   through the film's sample aspect 5:6 (default for .mkv)\n"
    "  --scale K        square pixels: blocks of 5K x 6K, K 1 or 2 (default 1; 2 gives\n"
    "                   3200x2400); 5:6 pixels: K x K, K 3 to 8 (default 4: 1280x800;\n"
    "                   below 3 the end screen's 720 columns would not fit; a .webm\n"
    "                   states its display size in whole pixels, so there K is 3 or 6,\n"
    "                   default 6); text frames are scaled into the same size\n"
    "  --loudness L     normalise the film's sound to L LUFS (integrated), or 'off'\n"
    "                   (default -16 for .mp4 and .webm, off for .mkv)\n"
    "  --crc            print \"frame N picture XXXXXXXX sound YYYYYYYY\" for each selected\n"
    "                   frame: CRC-32s of its RGB bytes and of the sound up to it, as\n"
    "                   16-bit little-endian stereo (--out is then optional)\n"
    "  --display-hz HZ  with --pacing: the refresh rate of the display to pace for, 1 to\n"
    "                   1000 Hz (e.g. 60, 59.94, 75, 120, 144)\n"
    "  --pacing         print \"refresh R frame F\" for each refresh of a display at\n"
    "                   --display-hz, from the one showing frame 1 to the one showing the\n"
    "                   show's last: the frame the desktop and web hosts show then\n"
    "  --present MODE   with --pacing: even (default), the frame due at each refresh;\n"
    "                   blend, also the next frame mixed in, \"+ frame G W/256\"\n"
    "  --no-progress    no progress line on stderr (the lines saying what was written stay)\n"
    "  -q, --quiet      nothing on standard output or the progress line: errors only\n"
    "  --help           this text\n"
    "  --version        the version\n";

// The most digits a number on the command line may have.
constexpr uint64_t kMaxNumber = 999999999999;

uint64_t Number(const std::string& s, const char* what) {
  uint64_t n = 0;
  if (!cli::ParseUnsigned(s, 0, kMaxNumber, n)) {
    UsageError(std::string("bad ") + what + ": '" + s + "'");
  }
  return n;
}

void ParseFrames(const std::string& s, Args& a) {
  a.frames.clear();
  if (s == "all" || s == "none") {
    a.all = s == "all";
    return;
  }
  a.all = false;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  size_t pos = 0;
  while (pos <= s.size()) {
    const size_t comma = s.find(',', pos);
    const std::string item =
        s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (ranges.size() == kMaxFrameRanges) {
      UsageError("--frames holds at most " + std::to_string(kMaxFrameRanges) +
                 " frame numbers and ranges");
    }
    const size_t dash = item.find('-');
    if (dash == std::string::npos) {
      const uint64_t n = Number(item, "frame number");
      ranges.emplace_back(n, n);
    } else {
      const uint64_t from = Number(item.substr(0, dash), "frame range");
      const uint64_t to = Number(item.substr(dash + 1), "frame range");
      if (to < from || to - from > 1000000) UsageError("bad frame range: '" + item + "'");
      ranges.emplace_back(from, to);
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  std::sort(ranges.begin(), ranges.end());
  if (ranges.front().first == 0) UsageError("frames are counted from 1");
  for (const auto& r : ranges) {
    if (!a.frames.empty() && r.first <= a.frames.back().second + 1) {
      a.frames.back().second = std::max(a.frames.back().second, r.second);
    } else {
      a.frames.push_back(r);
    }
  }
}

Container ContainerOf(const std::string& path) {
  const auto ends = [&](const char* ext) {
    const std::string e = ext;
    if (path.size() <= e.size()) return false;
    std::string tail = path.substr(path.size() - e.size());
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == e;
  };
  if (ends(".mkv")) return Container::Matroska;
  if (ends(".mp4")) return Container::Mp4;
  if (ends(".webm")) return Container::WebM;
  UsageError("--video FILE must end in .mkv, .mp4 or .webm: '" + path + "'");
}

double Lufs(const std::string& s) {
  double v = 0;
  if (!cli::ParseDecimal(s, -70, 0, v)) {
    UsageError("bad --loudness: '" + s + "' (LUFS between -70 and 0, or off)");
  }
  return v;
}

}  // namespace

void UsageError(const std::string& message) {
  std::fprintf(stderr, "%s\n", cli::UsageLine("snowstar-capture", message).c_str());
  std::exit(2);
}

Args ParseArgs(int argc, char** argv) {
  Args a;
  std::optional<Pixels> pixels;
  std::optional<int> scale;
  bool help = false;
  bool version = false;
  bool present_given = false;
  // The parser's messages name the option; the checks below exit with their own.
  const auto with = [](const std::function<void(const std::string&)>& apply) {
    return [apply](const std::string& value) {
      apply(value);
      return std::string();
    };
  };
  const auto set = [&](bool& flag, bool to) {
    return with([&flag, to](const std::string&) { flag = to; });
  };
  const std::vector<cli::Option> table = {
      {"--help", "-h", false, set(help, true), true},
      {"--version", nullptr, false, set(version, true), true},
      {"--no-progress", nullptr, false, set(a.progress, false)},
      {"--crc", nullptr, false, set(a.crc, true)},
      {"--quiet", "-q", false, set(a.quiet, true)},
      {"--pacing", nullptr, false, set(a.pacing, true)},
      {"--display-hz", nullptr, true, with([&](const std::string& v) {
         host::RefreshRate rate;
         if (!host::ParseRefreshRate(v, rate)) {
           UsageError("bad --display-hz: '" + v +
                      "' (a rate from 1 to 1000 Hz, such as 60 or 59.94)");
         }
         a.display_hz = rate;
       })},
      {"--present", nullptr, true, with([&](const std::string& v) {
         present_given = true;
         if (!host::ParsePresentMode(v, a.present) ||
             (a.present != host::PresentMode::Even && a.present != host::PresentMode::Blend)) {
           UsageError("bad --present: '" + v + "' (the listing takes even or blend)");
         }
       })},
      {"--esc-at", nullptr, true, with([&](const std::string& v) {
         a.esc_at = Number(v, "--esc-at frame");
         if (*a.esc_at == 0) UsageError("--esc-at counts frames from 1");
       })},
      {"--frames", nullptr, true, with([&](const std::string& v) { ParseFrames(v, a); })},
      {"--every", nullptr, true, with([&](const std::string& v) {
         a.every = Number(v, "--every");
         if (a.every == 0) UsageError("--every needs a number of at least 1");
       })},
      {"--seed", nullptr, true, with([&](const std::string& v) {
         const uint64_t seed = Number(v, "--seed");
         if (seed > 0xFFFFFFFFu) UsageError("--seed must fit in 32 bits");
         a.seeded = true;
         a.seed = static_cast<uint32_t>(seed);
       })},
      {"--out", nullptr, true, with([&](const std::string& v) {
         if (v.empty()) UsageError("--out needs a folder");
         a.out = v;
       })},
      {"--video", nullptr, true, with([&](const std::string& v) {
         a.video = v;
         a.container = ContainerOf(v);
       })},
      {"--scale", nullptr, true, with([&](const std::string& v) {
         const uint64_t k = Number(v, "--scale");
         if (k < 1 || k > 8) UsageError("--scale must be 1 to 8");
         scale = static_cast<int>(k);
       })},
      {"--pixels", nullptr, true, with([&](const std::string& v) {
         if (v == "square") {
           pixels = Pixels::Square;
         } else if (v == "5:6") {
           pixels = Pixels::Tall;
         } else {
           UsageError("bad --pixels: '" + v + "' (square or 5:6)");
         }
       })},
      {"--loudness", nullptr, true, with([&](const std::string& v) {
         if (v == "off") {
           a.loudness_off = true;
           a.loudness_lufs.reset();
         } else {
           a.loudness_off = false;
           a.loudness_lufs = Lufs(v);
         }
       })},
  };
  const std::string error = cli::Parse(table, cli::Args(argc, argv));
  if (!error.empty()) UsageError(error);
  if (help || version) {
    if (version) {
      std::printf("snowstar-capture %s\n", SNOWSTAR_VERSION);
    } else {
      std::fputs(kUsage, stdout);
    }
    std::string written;
    if (!StdoutWritten(written)) {
      std::fprintf(stderr, "snowstar-capture: %s\n", written.c_str());
      std::exit(1);
    }
    std::exit(0);
  }
  if (a.pacing && !a.display_hz) UsageError("--pacing needs --display-hz HZ");
  if ((a.display_hz || present_given) && !a.pacing)
    UsageError(std::string(a.display_hz ? "--display-hz" : "--present") + " goes with --pacing");
  if (a.pacing && (!a.out.empty() || !a.video.empty() || a.crc))
    UsageError("--pacing is a listing of its own, without --out, --video or --crc");
  if (a.out.empty() && a.video.empty() && !a.crc && !a.pacing)
    UsageError("--out DIR or --video FILE is required");
  if (a.video.empty() && (a.loudness_lufs || a.loudness_off))
    UsageError("--loudness needs --video");
  if (a.video.empty() && (pixels || scale))
    UsageError(std::string(pixels ? "--pixels" : "--scale") + " needs --video");
  a.pixels = pixels.value_or(a.container == Container::Matroska ? Pixels::Tall : Pixels::Square);
  if (a.pixels == Pixels::Square) {
    a.scale = scale.value_or(1);
    if (a.scale > 2) UsageError("--scale with square pixels is 1 (1600x1200) or 2 (3200x2400)");
  } else if (a.container == Container::WebM) {
    // WebM states the display size in whole pixels: 4:3 of 200K lines is whole for K 3, 6.
    a.scale = scale.value_or(6);
    if (a.scale % 3 != 0) {
      UsageError(
          "a .webm with 5:6 pixels needs --scale 3 or 6, whose 4:3 display size is whole "
          "pixels");
    }
  } else {
    a.scale = scale.value_or(4);
  }
  // The end screen is 720 columns: a film narrower than that drops some of its letters'
  // pixel columns and cannot be read.
  if (a.pixels == Pixels::Tall && a.scale < kMinTallScale) {
    UsageError("--scale " + std::to_string(a.scale) + " with 5:6 pixels makes a " +
               std::to_string(320 * a.scale) + "x" + std::to_string(200 * a.scale) +
               " film, too small to read the end screen (720x400); use --scale 3 (960x600) or "
               "more, or --out for the show's own frames as PNG");
  }
  return a;
}

bool Selected(const Args& a, uint64_t n) {
  if (a.all) return true;
  auto it = std::upper_bound(a.frames.begin(), a.frames.end(), std::make_pair(n, UINT64_MAX));
  return it != a.frames.begin() && std::prev(it)->second >= n;
}

uint64_t LastSelected(const Args& a) {
  return a.all || a.frames.empty() ? 0 : a.frames.back().second;
}

bool StdoutWritten(std::string& error) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    error = std::string("writing standard output failed: ") + std::strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

std::optional<double> LoudnessTarget(const Args& a) {
  if (a.loudness_off) return std::nullopt;
  if (a.loudness_lufs) return a.loudness_lufs;
  if (a.container == Container::Mp4 || a.container == Container::WebM) return -16.0;
  return std::nullopt;
}

}  // namespace capture
