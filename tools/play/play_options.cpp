// snowstar-play: parsing the command line, and the help text.
#include "play_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace play {

namespace {

bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  // strtoull accepts a sign and would wrap -1 to a huge number, so signs are refused first.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  // strtoull reports overflow only through errno and does not clear it on success, so an old value
  // would look like a failure.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  // end must stand at the terminator, which refuses 44100x as well as text with no digits at all.
  // value is left alone on failure.
  if (errno != 0 || *end != '\0' || v > max) return false;
  value = v;
  return true;
}

bool ParseSeconds(const std::string& text, double& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // strtod also reads inf and nan, hence the test for a finite number. Forms such as 0.5 and 1e3
  // pass; the upper bound is 100 hours.
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0 || v > 360000) return false;
  value = v;
  return true;
}

}  // namespace

// Fills o while it reads and stops at the first error, so o is complete only when the result is
// true. A repeated option overrides its earlier value, but a second module is an error.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  bool only_files = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    // Split at the first equals sign, so --output=a=b.wav gives the value a=b.wav. Short options
    // are not split, and after a bare -- nothing is, so file names may contain the sign.
    if (!only_files && arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      has_value = true;
    }
    // Takes the option's value from "--name=value" or the next argument.
    auto take = [&](std::string& out) {
      if (has_value) {
        out = value;
        return true;
      }
      if (i + 1 >= argc) {
        error = "option " + arg + " needs a value";
        return false;
      }
      // i is the loop's own counter, captured by reference, so the value is not read again as an
      // argument. It is taken even when it starts with a dash.
      out = argv[++i];
      return true;
    };
    std::string v;
    uint64_t n = 0;
    // A lone dash counts as a module name, and after -- everything does, which allows file names
    // that begin with a dash.
    if (only_files || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!o.file.empty()) {
        error = "more than one module given ('" + o.file + "' and '" + arg + "')";
        return false;
      }
      o.file = arg;
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "-o" || arg == "--output") {
      if (!take(o.output)) return false;
      // An empty name, as from --output=, must not pass: main takes an empty output as no file
      // wanted and would play live.
      if (o.output.empty()) {
        error = "option " + arg + " needs a file name";
        return false;
      }
    } else if (arg == "--rate") {
      if (!take(v)) return false;
      // ParseUnsigned checks only the upper bound, so the lower one is tested here, and only after
      // n has been set. The range also ensures that the cast below loses nothing.
      if (!ParseUnsigned(v, 384000, n) || n < 8000) {
        error = "--rate wants a sample rate from 8000 to 384000 Hz, not '" + v + "'";
        return false;
      }
      o.rate_hz = uint32_t(n);
    } else if (arg == "--loops") {
      if (!take(v)) return false;
      // 0 is refused because Limits uses it for a song that repeats without a count.
      if (!ParseUnsigned(v, 10000, n) || n == 0) {
        error = "--loops wants a count from 1 to 10000, not '" + v + "'";
        return false;
      }
      o.loops = uint32_t(n);
    } else if (arg == "--seconds") {
      if (!take(v)) return false;
      double s = 0;
      if (!ParseSeconds(v, s)) {
        error = "--seconds wants a positive number of seconds, not '" + v + "'";
        return false;
      }
      o.seconds = s;
    } else if (arg == "--gv") {
      if (!take(v)) return false;
      // Unlike the loop count, 0 is a valid volume.
      if (!ParseUnsigned(v, 64, n)) {
        error = "--gv wants a global volume from 0 to 64, not '" + v + "'";
        return false;
      }
      o.global_volume = uint16_t(n);
    } else if (arg == "--info") {
      o.info = true;
    } else if (arg == "--positions") {
      o.positions = true;
    } else if (arg == "--trace") {
      o.trace = true;
    } else if (arg == "--voices") {
      o.voices = true;
    } else {
      error = "unknown option '" + arg + "'";
      return false;
    }
    // A split argument such as --info=1 has already matched its plain name above, so the unwanted
    // value is noticed only here. Options that take a value have used theirs by now and are not
    // listed.
    if (has_value && (arg == "-h" || arg == "--help" || arg == "--version" || arg == "--info" ||
                      arg == "--positions" || arg == "--trace" || arg == "--voices")) {
      error = "option " + arg + " takes no value";
      return false;
    }
  }
  // Help and version need no module, and main handles both before it looks at the file.
  if (!o.help && !o.version && o.file.empty()) {
    error = "no module given";
    return false;
  }
  return true;
}

std::string HelpText() {
  // A raw string, printed exactly as it stands. The defaults and ranges in it are written by hand,
  // so a change to the limits in ParseOptions or to the defaults must be repeated here.
  return R"(Usage: snowstar-play [options] FILE

Plays a MOD or S3M module through the audio device, on the intro's own player and
its model of the wavetable card. One status line shows the title, the order
position and row, the time played and the song's length, and a level meter per
channel. q, Esc or Ctrl-C stops.

Options:
  -o, --output FILE.wav  render to a WAV file (16-bit stereo) as fast as possible,
                         instead of playing
      --rate HZ          sample rate of the WAV file (default 44100)
      --loops N          play the song N times (default 1)
      --seconds S        stop after S seconds (without --loops: the song repeats
                         until then)
      --gv N             global volume 0..64 set after the start (default 64)
      --info             print the title, format, channels, instruments, patterns,
                         song length in orders and duration, then exit
      --voices           print the card's voice count and output rate, then exit
      --positions        print "SECONDS ORDER ROW" for every row played, e.g.
                         "12.345 3 17" (renders without the audio device)
      --trace            print the player's state after every song tick (renders
                         without the audio device), one line each:
                           TICK ORDER ROW TICKCOUNTER SPEED TEMPO GLOBALVOLUME
                         then for each channel played:
                           | NOTE PERIOD VOLUME GUSVOLUME EFFECT PARAM INSTRUMENT
                         all decimal. NOTE is octave*16+semitone (254 key off);
                         PERIOD is 4 times the Amiga period; VOLUME 0..64;
                         GUSVOLUME the card's volume word; EFFECT 255 = none.
  -h, --help             show this help
      --version          show the version

The song ends when a row would be played a second time outside a running pattern
loop, or when the song sets speed 0. Errors are reported on one line on stderr,
with exit code 1.
)";
}

}  // namespace play
