// snowstar-play: parsing the command line, and the help text.
#include "apps/play/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace play {

namespace {

constexpr double kMaxSeconds = 360000;  // 100 hours

bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > max) return false;
  value = v;
  return true;
}

bool ParseNumber(const std::string& text, double low, double high, double& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < low || v > high) return false;
  value = v;
  return true;
}

}  // namespace

bool ParseChannels(const std::string& text, uint32_t& mask) {
  mask = 0;
  size_t at = 0;
  if (text.empty()) return false;
  while (at <= text.size()) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const size_t dash = item.find('-');
    uint64_t first = 0, last = 0;
    if (dash == std::string::npos) {
      if (!ParseUnsigned(item, 32, first)) return false;
      last = first;
    } else if (!ParseUnsigned(item.substr(0, dash), 32, first) ||
               !ParseUnsigned(item.substr(dash + 1), 32, last)) {
      return false;
    }
    if (first < 1 || last < first) return false;
    for (uint64_t c = first; c <= last; c++) mask |= 1u << (c - 1);
    at = comma + 1;
  }
  return true;
}

bool ParseTime(const std::string& text, double& seconds) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return ParseNumber(text, 0, kMaxSeconds, seconds);
  uint64_t minutes = 0;
  double rest = 0;
  const std::string tail = text.substr(colon + 1);
  if (!ParseUnsigned(text.substr(0, colon), uint64_t(kMaxSeconds / 60), minutes) ||
      tail.size() < 2 || !std::isdigit(static_cast<unsigned char>(tail[0])) ||
      !ParseNumber(tail, 0, 60, rest) || rest >= 60) {
    return false;
  }
  seconds = double(minutes) * 60 + rest;
  return seconds <= kMaxSeconds;
}

namespace {

// The argument being parsed and the way to its value: "--name=value" or the next one.
struct Arg {
  int argc;
  char** argv;
  int& i;
  std::string name;
  std::string value;
  bool has_value = false;
  std::string& error;

  bool Take(std::string& out) {
    if (has_value) {
      out = value;
      return true;
    }
    if (i + 1 >= argc) {
      error = "option " + name + " needs a value";
      return false;
    }
    out = argv[++i];
    return true;
  }
  // The value as an unsigned number from low to high, or a message naming what it wants.
  bool TakeUnsigned(uint64_t low, uint64_t high, const std::string& wants, uint64_t& n) {
    std::string v;
    if (!Take(v)) return false;
    if (!ParseUnsigned(v, high, n) || n < low) {
      error = name + " wants " + wants + ", not '" + v + "'";
      return false;
    }
    return true;
  }
  bool Is(const char* a, const char* b = nullptr) const {
    return name == a || (b != nullptr && name == b);
  }
};

// What a group's parser made of an argument.
enum class Parsed { NotMine, Done, Failed };

Parsed Result(bool ok) { return ok ? Parsed::Done : Parsed::Failed; }

// -o, --rate, --gain, --stereo, --no-limiter: the sound file and its levels.
Parsed ParseOutputOption(Arg& a, Options& o) {
  uint64_t n = 0;
  if (a.Is("-o", "--output")) {
    if (!a.Take(o.output)) return Parsed::Failed;
    if (o.output.empty()) a.error = "option " + a.name + " needs a file name";
    return Result(!o.output.empty());
  }
  if (a.Is("--rate")) {
    if (!a.TakeUnsigned(8000, 384000, "a sample rate from 8000 to 384000 Hz", n)) {
      return Parsed::Failed;
    }
    o.rate_hz = uint32_t(n);
    return Parsed::Done;
  }
  if (a.Is("--gain")) {
    std::string v;
    if (!a.Take(v)) return Parsed::Failed;
    if (!ParseNumber(v, -96, 48, o.gain_db)) {
      a.error = "--gain wants decibels from -96 to 48, not '" + v + "'";
      return Parsed::Failed;
    }
    return Parsed::Done;
  }
  if (a.Is("--stereo")) {
    if (!a.TakeUnsigned(0, 100, "a percentage from 0 to 100", n)) return Parsed::Failed;
    o.stereo_percent = int(n);
    return Parsed::Done;
  }
  if (a.Is("--no-limiter")) {
    o.limiter = false;
    return Parsed::Done;
  }
  return Parsed::NotMine;
}

// --loops, --seconds, --start, --subsong, --gv, --profile: how much of each song plays, from where.
Parsed ParsePlaybackOption(Arg& a, Options& o) {
  uint64_t n = 0;
  if (a.Is("--loops")) {
    if (!a.TakeUnsigned(0, 10000, "a count from 1 to 10000, or 0 for ever", n)) {
      return Parsed::Failed;
    }
    o.loops = uint32_t(n);
    return Parsed::Done;
  }
  if (a.Is("-l", "--loop")) {
    o.loops = 0;
    return Parsed::Done;
  }
  if (a.Is("--seek")) {
    std::string v;
    double t = 0;
    if (!a.Take(v)) return Parsed::Failed;
    if (!ParseTime(v, t)) {
      a.error = "--seek wants a time in seconds or as M:SS, such as 90 or 1:30, not '" + v + "'";
      return Parsed::Failed;
    }
    o.seek_seconds = t;
    return Parsed::Done;
  }
  if (a.Is("--seconds")) {
    std::string v;
    if (!a.Take(v)) return Parsed::Failed;
    double s = 0;
    if (!ParseNumber(v, 0, kMaxSeconds, s) || s <= 0) {
      a.error = "--seconds wants a number of seconds above 0 and at most 360000, not '" + v + "'";
      return Parsed::Failed;
    }
    o.seconds = s;
    return Parsed::Done;
  }
  if (a.Is("--start")) {
    if (!a.TakeUnsigned(0, 255, "an order position from 0 to 255", n)) return Parsed::Failed;
    o.start_order = uint8_t(n);
    return Parsed::Done;
  }
  if (a.Is("--subsong")) {
    if (a.has_value ? a.value == "all"
                    : (a.i + 1 < a.argc && std::string(a.argv[a.i + 1]) == "all")) {
      if (!a.has_value) a.i++;
      o.all_tunes = true;
      return Parsed::Done;
    }
    if (!a.TakeUnsigned(1, 256, "a tune number from 1, or all", n)) return Parsed::Failed;
    o.subsong = uint32_t(n);
    return Parsed::Done;
  }
  if (a.Is("--max-voices")) {
    if (!a.TakeUnsigned(1, 32, "a voice count from 1 to 32", n)) return Parsed::Failed;
    o.max_voices = uint8_t(n);
    return Parsed::Done;
  }
  if (a.Is("--gv")) {
    if (!a.TakeUnsigned(0, 64, "a global volume from 0 to 64", n)) return Parsed::Failed;
    o.global_volume = uint16_t(n);
    return Parsed::Done;
  }
  if (a.Is("--profile")) {
    std::string v;
    if (!a.Take(v)) return Parsed::Failed;
    if (v != "intro" && v != "tracker") {
      a.error = "--profile wants intro or tracker, not '" + v + "'";
      return Parsed::Failed;
    }
    o.profile = v == "intro" ? PlayProfile::kIntro : PlayProfile::kTracker;
    return Parsed::Done;
  }
  return Parsed::NotMine;
}

// --mute, --solo: the channels heard.
Parsed ParseChannelOption(Arg& a, Options& o, uint32_t& solo) {
  if (!a.Is("--mute", "--solo")) return Parsed::NotMine;
  std::string v;
  if (!a.Take(v)) return Parsed::Failed;
  uint32_t mask = 0;
  if (!ParseChannels(v, mask)) {
    a.error = a.name + " wants channels from 1 to 32 such as 1,3-4, not '" + v + "'";
    return Parsed::Failed;
  }
  (a.Is("--mute") ? o.muted : solo) |= mask;
  (a.Is("--mute") ? o.mute_named : o.solo_named) |= mask;
  return Parsed::Done;
}

// --playlist, --shuffle, --seed, --repeat: which files, in which order, how often.
Parsed ParseListOption(Arg& a, Options& o) {
  if (a.Is("--shuffle")) {
    o.shuffle = true;
    return Parsed::Done;
  }
  if (a.Is("--repeat")) {
    o.repeat = true;
    return Parsed::Done;
  }
  if (a.Is("--seed")) {
    uint64_t n = 0;
    if (!a.TakeUnsigned(0, UINT64_MAX, "a number", n)) return Parsed::Failed;
    o.seed = n;
    return Parsed::Done;
  }
  if (a.Is("--playlist")) {
    if (!o.playlist.empty()) {  // a second list would silently replace the first
      a.error = "--playlist is given once; join the lists into one file";
      return Parsed::Failed;
    }
    if (!a.Take(o.playlist)) return Parsed::Failed;
    if (o.playlist.empty()) a.error = "--playlist needs a file name";
    return Result(!o.playlist.empty());
  }
  return Parsed::NotMine;
}

// --quiet, --device, --list-devices: the live player's output.
Parsed ParseLiveOption(Arg& a, Options& o) {
  if (a.Is("-q", "--quiet")) {
    o.quiet = true;
    return Parsed::Done;
  }
  if (a.Is("--list-devices")) {
    o.list_devices = true;
    return Parsed::Done;
  }
  if (a.Is("--device")) {
    if (!a.Take(o.device)) return Parsed::Failed;
    if (o.device.empty()) a.error = "--device needs a device name (see --list-devices)";
    return Result(!o.device.empty());
  }
  return Parsed::NotMine;
}

// --info, --voices, --positions, --trace, --help, --version: reports instead of sound.
Parsed ParseReportOption(Arg& a, Options& o) {
  bool* flag = a.Is("--info")         ? &o.info
               : a.Is("--voices")     ? &o.voices
               : a.Is("--positions")  ? &o.positions
               : a.Is("--trace")      ? &o.trace
               : a.Is("-h", "--help") ? &o.help
               : a.Is("--version")    ? &o.version
                                      : nullptr;
  if (flag == nullptr) return Parsed::NotMine;
  *flag = true;
  return Parsed::Done;
}

// Options that are switches: "--name=value" is refused for them.
bool IsSwitch(const std::string& name) {
  for (const char* s : {"-h", "--help", "--version", "--info", "--positions", "--trace", "--voices",
                        "--no-limiter", "--shuffle"}) {
    if (name == s) return true;
  }
  return false;
}

// The checks between options, once all are read.
bool CheckCombination(Options& o, uint32_t solo, std::string& error) {
  if (solo != 0) o.muted |= ~solo;
  if (!o.help && !o.version && !o.list_devices && o.files.empty() && o.playlist.empty()) {
    error = "no module given";
    return false;
  }
  if ((o.start_order ? 1 : 0) + (o.subsong || o.all_tunes ? 1 : 0) + (o.seek_seconds ? 1 : 0) > 1) {
    error = "--start, --subsong and --seek all choose where to begin; give one";
    return false;
  }
  if (o.output == "-" && (o.positions || o.trace)) {
    error = "-o - and --positions or --trace would both write to standard output";
    return false;
  }
  return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  bool only_files = false;
  uint32_t solo = 0;
  for (int i = 1; i < argc; i++) {
    Arg a{argc, argv, i, argv[i], "", false, error};
    if (!only_files && a.name.rfind("--", 0) == 0 && a.name.find('=') != std::string::npos) {
      a.value = a.name.substr(a.name.find('=') + 1);
      a.name = a.name.substr(0, a.name.find('='));
      a.has_value = true;
    }
    if (only_files || a.name.empty() || a.name[0] != '-' || a.name == "-") {
      if (a.name.empty()) {
        error = "an empty module name was given";
        return false;
      }
      o.files.push_back(a.name);
      continue;
    }
    if (a.name == "--") {
      only_files = true;
      continue;
    }
    if (a.has_value && IsSwitch(a.name)) {
      error = "option " + a.name + " takes no value";
      return false;
    }
    Parsed p = ParseOutputOption(a, o);
    if (p == Parsed::NotMine) p = ParsePlaybackOption(a, o);
    if (p == Parsed::NotMine) p = ParseChannelOption(a, o, solo);
    if (p == Parsed::NotMine) p = ParseListOption(a, o);
    if (p == Parsed::NotMine) p = ParseLiveOption(a, o);
    if (p == Parsed::NotMine) p = ParseReportOption(a, o);
    if (p == Parsed::Failed) return false;
    if (p == Parsed::NotMine) {
      error = "unknown option '" + a.name + "'";
      return false;
    }
  }
  return CheckCombination(o, solo, error);
}

std::string HelpText() {
  return R"(Usage: snowstar-play [options] FILE...

Plays MOD, S3M, XM and IT modules through the audio device, one after another, on the
intro's own player and its model of the wavetable card; or renders them into one
sound file. A file that cannot be read, is no module or does not load is skipped
with one line on stderr and the next one plays; the exit status is then 1. While
playing, a status line shows the state, the time and length, the order position
and row, the gain and a level meter per channel; v shows other views.

Keys while playing:
  Space        pause and resume
  Left, Right  10 seconds back or forward
  Up, Down     next or previous order position
  n, p         next or previous file
  >, <         next or previous tune of the song (see --info)
  1 .. 9, 0    mute or unmute channels 1 to 10 (mutes are the file's: each
               new file starts with those of --mute and --solo; the gain and
               the stereo width carry over)
  +, -         gain up or down by 1 dB
  v            next view: the status line; channel meters (instrument and
               note of each channel); the pattern around the current row; the
               card's 32 voices (running, sample rate, volume, pan)
  i            show the instruments' names
  h            show the keys
  q, Esc       quit (also Ctrl-C); Ctrl-Z stops, fg plays on

Output and levels:
  -o, --output FILE      render instead of playing, as fast as possible. By the
                         name: FILE.wav is 16-bit stereo WAV, FILE.flac is FLAC;
                         "-" writes a WAV stream to standard output, whose header
                         says "length unknown" (0xFFFFFFFF) as streams do. The
                         file appears under its name only when it is complete.
      --rate HZ          sample rate of the output (default 44100)
      --gain DB          gain in decibels (default -5: ordinary modules do not
                         clip); a limiter holds the peaks under -1 dBFS
      --no-limiter       no limiter: peaks beyond full scale are clipped.
                         --gain 0 --no-limiter is the card's own 16-bit output
      --stereo PERCENT   stereo width: 100 the card's pans (default), 0 mono

Playback:
      --loops N          play each song N times (default 1); 0 for ever (live
                         only: a render needs an end)
  -l, --loop             the same as --loops 0
      --seconds S        stop each song after S seconds heard, counted from
                         --seek's time (without --loops: the song repeats
                         until then)
      --seek TIME        begin at TIME, seconds or M:SS (90, 1:30): the song is
                         run silently up to it, so it sounds as it would there;
                         a song that ends before TIME is skipped
      --start ORDER      begin at that order position (default 0)
      --subsong N        play the song's Nth tune (see --info); "all" plays
                         every tune, one after another
      --gv N             global volume 0..64 set after the start (default 64;
                         under the tracker rules it scales the song's own)
      --profile P        the effect rules: tracker (default: ProTracker 2 for MOD,
                         Scream Tracker 3 for S3M) or intro (the intro's own);
                         an XM always plays by FastTracker 2's rules, an IT
                         by Impulse Tracker's; --trace and --positions follow it
      --max-voices N     the card voices an IT song's notes may share, 1..32
                         (default 32): its notes and those its new note actions
                         keep sounding in the background; when all are taken
                         one is given up, as Impulse Tracker's driver did

Channels:
      --mute LIST        leave channels out, as 1,3-4 (channels from 1)
      --solo LIST        hear only these channels. Naming none of a song's
                         channels gives a warning

Files:
      --playlist LIST    play the files named in LIST, one a line (blank lines
                         and lines starting with # skipped; relative paths are
                         taken from the list's folder, or from the current one
                         when LIST is a pipe or "-", standard input). At most
                         100000 files, lines of at most 4096 bytes
      --shuffle          play the files in random order, different each time
      --seed N           the shuffle's order from N: the same every time
      --repeat           play the whole list again and again (live only)

Live output:
  -q, --quiet            no status line and no messages but errors
      --list-devices     print the names of the audio outputs, then exit
      --device NAME      play through that audio output (a name from
                         --list-devices)

Reports:
      --info             print the title, format, channels, instruments, patterns,
                         song length in orders and duration, the song's separate
                         tunes when it has more than one, the AdLib instruments
                         left out (this card has no FM synthesiser) and the
                         instruments' names, then exit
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
                         An XM adds VOLENV PANENV FADEOUT to each channel: the
                         envelopes' tick positions and the fadeout, 32768 down
                         to 0; its PERIOD is FastTracker 2's (linear: 7680 - 64
                         per semitone from C-0; Amiga: 4 times the Amiga's).
                         An IT adds the same three, and after "||" each note in
                         the background as VOICE:CHANNEL:NOTE:GUSVOLUME (the
                         channel from 0, the note 0..119); its PERIOD is
                         14317056 / the note's frequency in Hz.
  -h, --help             show this help
      --version          show the version

The song ends when a row would be played a second time outside a running pattern
loop, or when the song sets speed 0. Errors are reported on one line on stderr,
with exit code 1.
)";
}

}  // namespace play
