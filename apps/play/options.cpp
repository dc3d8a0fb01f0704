// snowstar-play: parsing the command line, and the help text.
#include "apps/play/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "host/common/cli.h"

namespace play {

namespace {

constexpr double kMaxSeconds = 360000;  // 100 hours

bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  return cli::ParseUnsigned(text, 0, max, value);
}

bool ParseNumber(const std::string& text, double low, double high, double& value) {
  return cli::ParseDecimal(text, low, high, value);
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

// A switch: sets its flag.
cli::Option Switch(const char* name, const char* alias, bool& flag) {
  return {name, alias, false, [&flag](const std::string&) {
            flag = true;
            return std::string();
          }};
}

// An option with an unsigned number from low to high; a message naming what it wants.
template <typename T>
cli::Option Unsigned(const char* name, uint64_t low, uint64_t high, const char* wants, T& out) {
  return {name, nullptr, true, [=, &out](const std::string& v) {
            uint64_t n = 0;
            if (!ParseUnsigned(v, high, n) || n < low) {
              return std::string(name) + " wants " + wants + ", not '" + v + "'";
            }
            out = T(n);
            return std::string();
          }};
}

// -o, --crc, --rate, --gain, --stereo, --no-limiter, --stems: the sound file (or its CRC)
// and its levels.
void OutputOptions(Options& o, std::vector<cli::Option>& t) {
  t.push_back({"--output", "-o", true, [&o](const std::string& v) {
                 o.output = v;
                 return v.empty() ? std::string("option -o needs a file name") : std::string();
               }});
  t.push_back(Switch("--crc", nullptr, o.crc));
  t.push_back(Unsigned("--rate", 8000, 384000, "a sample rate from 8000 to 384000 Hz", o.rate_hz));
  t.push_back({"--gain", nullptr, true, [&o](const std::string& v) {
                 if (!ParseNumber(v, -96, 48, o.gain_db)) {
                   return "--gain wants decibels from -96 to 48, not '" + v + "'";
                 }
                 return std::string();
               }});
  t.push_back(Unsigned("--stereo", 0, 100, "a percentage from 0 to 100", o.stereo_percent));
  t.push_back({"--no-limiter", nullptr, false, [&o](const std::string&) {
                 o.limiter = false;
                 return std::string();
               }});
  t.push_back(Switch("--stems", nullptr, o.stems));
}

// --loops, --seconds, --seek, --start, --subsong, --gv, --profile: how much of each song
// plays, from where.
void PlaybackOptions(Options& o, std::vector<cli::Option>& t) {
  t.push_back({"--loops", nullptr, true, [&o](const std::string& v) {
                 uint64_t n = 0;
                 if (!ParseUnsigned(v, 10000, n)) {
                   return "--loops wants a count from 1 to 10000, or 0 for ever, not '" + v + "'";
                 }
                 o.loops = uint32_t(n);
                 return std::string();
               }});
  t.push_back({"--loop", "-l", false, [&o](const std::string&) {
                 o.loops = 0;
                 return std::string();
               }});
  t.push_back({"--seek", nullptr, true, [&o](const std::string& v) {
                 double s = 0;
                 if (!ParseTime(v, s)) {
                   return "--seek wants a time in seconds or as M:SS, such as 90 or 1:30, not '" +
                          v + "'";
                 }
                 o.seek_seconds = s;
                 return std::string();
               }});
  t.push_back({"--seconds", nullptr, true, [&o](const std::string& v) {
                 double s = 0;
                 if (!ParseNumber(v, 0, kMaxSeconds, s) || s <= 0) {
                   return "--seconds wants a number of seconds above 0 and at most 360000, not '" +
                          v + "'";
                 }
                 o.seconds = s;
                 return std::string();
               }});
  t.push_back({"--start", nullptr, true, [&o](const std::string& v) {
                 uint64_t n = 0;
                 if (!ParseUnsigned(v, 255, n)) {
                   return "--start wants an order position from 0 to 255, not '" + v + "'";
                 }
                 o.start_order = uint8_t(n);
                 return std::string();
               }});
  t.push_back({"--subsong", nullptr, true, [&o](const std::string& v) {
                 uint64_t n = 0;
                 if (v == "all") {
                   o.all_tunes = true;
                 } else if (ParseUnsigned(v, 256, n) && n >= 1) {
                   o.subsong = uint32_t(n);
                 } else {
                   return "--subsong wants a tune number from 1, or all, not '" + v + "'";
                 }
                 return std::string();
               }});
  t.push_back(Unsigned("--gv", 0, 64, "a global volume from 0 to 64", o.global_volume));
  t.push_back(Unsigned("--max-voices", 1, 32, "a voice count from 1 to 32", o.max_voices));
  t.push_back({"--profile", nullptr, true, [&o](const std::string& v) {
                 if (v != "intro" && v != "tracker") {
                   return "--profile wants intro or tracker, not '" + v + "'";
                 }
                 o.profile = v == "intro" ? PlayProfile::kIntro : PlayProfile::kTracker;
                 return std::string();
               }});
}

// --mute, --solo: the channels heard.
void ChannelOptions(Options& o, uint32_t& solo, std::vector<cli::Option>& t) {
  const auto channels = [](const char* name, uint32_t& heard, uint32_t& named) {
    return cli::Option{name, nullptr, true, [name, &heard, &named](const std::string& v) {
                         uint32_t mask = 0;
                         if (!ParseChannels(v, mask)) {
                           return std::string(name) +
                                  " wants channels from 1 to 32 such as 1,3-4, not '" + v + "'";
                         }
                         heard |= mask;
                         named |= mask;
                         return std::string();
                       }};
  };
  t.push_back(channels("--mute", o.muted, o.mute_named));
  t.push_back(channels("--solo", solo, o.solo_named));
}

// --playlist, --shuffle, --seed, --repeat: which files, in which order, how often.
void ListOptions(Options& o, std::vector<cli::Option>& t) {
  t.push_back(Switch("--shuffle", nullptr, o.shuffle));
  t.push_back(Switch("--repeat", nullptr, o.repeat));
  t.push_back({"--seed", nullptr, true, [&o](const std::string& v) {
                 uint64_t n = 0;
                 if (!ParseUnsigned(v, UINT64_MAX, n))
                   return "--seed wants a number, not '" + v + "'";
                 o.seed = n;
                 return std::string();
               }});
  t.push_back({"--playlist", nullptr, true, [&o](const std::string& v) {
                 if (!o.playlist.empty()) {  // a second list would silently replace the first
                   return std::string("--playlist is given once; join the lists into one file");
                 }
                 if (v.empty()) return std::string("--playlist needs a file name");
                 o.playlist = v;
                 return std::string();
               }});
}

// --quiet, --device, --list-devices: the live player's output.
void LiveOptions(Options& o, std::vector<cli::Option>& t) {
  t.push_back(Switch("--quiet", "-q", o.quiet));
  t.push_back(Switch("--list-devices", nullptr, o.list_devices));
  t.push_back({"--device", nullptr, true, [&o](const std::string& v) {
                 if (v.empty())
                   return std::string("--device needs a device name (see --list-devices)");
                 o.device = v;
                 return std::string();
               }});
}

// --info, --voices, --positions, --trace, --help, --version: reports instead of sound.
void ReportOptions(Options& o, std::vector<cli::Option>& t) {
  t.push_back(Switch("--info", nullptr, o.info));
  t.push_back(Switch("--voices", nullptr, o.voices));
  t.push_back(Switch("--positions", nullptr, o.positions));
  t.push_back(Switch("--trace", nullptr, o.trace));
  t.push_back(Switch("--help", "-h", o.help));
  t.push_back(Switch("--version", nullptr, o.version));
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
  if (o.stems && o.output.empty()) {
    error = "--stems writes a file per channel; give -o NAME.wav or -o NAME.flac";
    return false;
  }
  if (o.crc && !o.output.empty()) {
    error = "-o and --crc both take the render; give one";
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
  uint32_t solo = 0;
  std::vector<cli::Option> table;
  OutputOptions(o, table);
  PlaybackOptions(o, table);
  ChannelOptions(o, solo, table);
  ListOptions(o, table);
  LiveOptions(o, table);
  ReportOptions(o, table);
  error = cli::Parse(table, cli::Args(argc, argv), [&o](const std::string& file) {
    if (file.empty()) return std::string("an empty module name was given");
    o.files.push_back(file);
    return std::string();
  });
  return error.empty() && CheckCombination(o, solo, error);
}

std::string HelpText() {
  return R"(Usage: snowstar-play [options] FILE...

Plays MOD, S3M, XM and IT modules through the audio device, one after another, on the
intro's own player and its model of the wavetable card; or renders them into one
sound file (or one a module, or one a channel). A file that cannot be read, is
no module or does not load is skipped and the next one plays; the exit status is
then 1. A render says each skip in one line on stderr as it meets it; the live
player lists them all, with their reasons, after the last song. While playing, a
status line shows the state, the time and length, the order position and row,
the gain, the file's place in the list, its name, a level meter per channel and
the song's title; v shows other views. Songs follow one another without a gap.

Keys while playing:
  Space        pause and resume
  Left, Right  10 seconds back or forward
  Up, Down     next or previous order position
  n, p         next or previous file
  >, <         next or previous tune of the song (see --info); on the first or
               last tune, or a song of one, a line says there is none
  1 .. 9, 0    mute or unmute channels 1 to 10 (mutes are the file's: each
               new file starts with those of --mute and --solo; the gain and
               the stereo width carry over)
  +, -         gain up or down by 1 dB
  v            next view: the status line; channel meters (instrument and
               note of each channel); the pattern around the current row (and
               how many channels a narrow terminal leaves out of sight); the
               card's 32 voices under column heads: vc voice, r * running, Hz
               its sample's rate, vol its log volume, pn its pan 0..15
  i            show the instruments' names
  h            show the keys
  q, Esc       quit (also Ctrl-C); Ctrl-Z stops, fg plays on

Output and levels:
  -o, --output FILE      render instead of playing, as fast as possible. By the
                         name: FILE.wav is 16-bit stereo WAV, FILE.flac is FLAC;
                         "-" writes a WAV stream to standard output, whose header
                         says "length unknown" (0xFFFFFFFF) as streams do. The
                         file appears under its name only when it is complete.
                         Several modules go into the one file end to end,
                         nothing between them. A name with %n (the module's
                         file name without folder and extension) or %i (its
                         place in the list: 01, 02, ...) writes a file per
                         module, as -o 'out/%n.flac' *; %% is a %. A name that
                         would repeat is refused before anything renders.
                         A FLAC file is tagged REPLAYGAIN_TRACK_GAIN (its
                         EBU R 128 loudness brought to -18 LUFS) and
                         REPLAYGAIN_TRACK_PEAK (its sample peak, 1 full scale)
      --crc              render as -o does, but print "crc XXXXXXXX frames N"
                         (the CRC-32 of the 16-bit stereo samples, little-endian,
                         and their count) instead of writing them: the web
                         page's player prints the same line for its render
      --rate HZ          sample rate of the output (default 44100)
      --gain DB          gain in decibels (default -5: ordinary modules do not
                         clip); a limiter holds the peaks under -1 dBFS
      --no-limiter       no limiter: peaks beyond full scale are clipped.
                         --gain 0 --no-limiter is the card's own 16-bit output
      --stems            with -o NAME.EXT: NAME-01.EXT, NAME-02.EXT, ... one a
                         pattern channel, and no mix. Each is its channel alone
                         at the song's levels and card rate, as long as the
                         mix; --mute and --solo choose which are written. The
                         limiter works on each stem alone, holding its own
                         peaks: with it the stems need not add up to the mix;
                         with --no-limiter they do, within one step a stem
      --stereo PERCENT   stereo width: 100 the card's pans (default), 0 mono

Playback:
      --loops N          play each song N times (default 1); 0 for ever (live
                         only: a render needs an end). A playing runs to the
                         song's end, up to 4 hours; a song cut there says so,
                         and a render so cut exits with status 1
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

Media keys: while playing live, snowstar-play is on the session bus as
org.mpris.MediaPlayer2.snowstar, so desktop media keys and playerctl reach it:
play, pause, stop (which quits), next, previous, seek, set position, and the
song's title, file, length and place in the list. Without a session bus it
plays as before, with one line saying so (none under --quiet, or with
DBUS_SESSION_BUS_ADDRESS=disabled:).

The song ends when a row would be played a second time outside a running pattern
loop, or when the song sets speed 0. Errors are reported on one line on stderr,
with exit code 1.
)";
}

}  // namespace play
