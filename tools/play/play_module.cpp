// snowstar-play: recognising a module file, powering the PC and loading the module.
#include "play_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "player/gus.h"
#include "player/sequencer.h"
#include "player/song.h"

namespace play {

namespace {

// 20 bytes of title, 31 instruments of 30 bytes, 2 bytes of length and restart, 128 orders and the
// 4-byte signature.
constexpr size_t kModHeaderBytes = 1084;
// The same layout with 15 instruments and no signature: 20 + 450 + 2 + 128.
constexpr size_t kOldModHeaderBytes = 600;

// On failure value may hold the digits read so far, so it counts only when the result is true.
bool Digits(const uint8_t* p, int n, uint16_t& value) {
  value = 0;
  for (int k = 0; k < n; k++) {
    if (p[k] < '0' || p[k] > '9') return false;
    value = uint16_t(value * 10 + (p[k] - '0'));
  }
  return true;
}

// A signature the MOD loader knows, and the channel count it gives.
bool ModSignature(const uint8_t* sig, uint16_t& channels) {
  if (std::memcmp(sig, "M.K.", 4) == 0 || std::memcmp(sig, "M!K!", 4) == 0) {
    channels = 4;
    return true;
  }
  // One digit before CHN, as in 6CHN for 6 channels; the next test takes two digits before CH, as
  // in 16CH for 16.
  if (std::memcmp(sig + 1, "CHN", 3) == 0 && Digits(sig, 1, channels)) return true;
  if (std::memcmp(sig + 2, "CH", 2) == 0 && Digits(sig, 2, channels)) return true;
  return false;
}

// A 15-instrument module has no signature; its header must at least look like one.
bool PlausibleOldMod(const std::vector<uint8_t>& h) {
  // Must come first: the last order read below is at offset 472 + 127 = 599.
  if (h.size() < kOldModHeaderBytes) return false;
  for (int i = 0; i < 15; i++) {
    const uint8_t* s = h.data() + 20 + 30 * i;
    if (s[24] > 15 || s[25] > 64) return false;  // finetune, volume
  }
  const uint8_t length = h[470];
  if (length == 0 || length > 128) return false;
  for (int k = 0; k < 128; k++) {
    if (h[472 + k] > 127) return false;
  }
  return true;
}

// Runs f, turning the run-time error stop into its number; the run time's own message
// on stderr is held back, since the caller reports the failure itself.
int WithoutRunTimeStop(const std::function<void()>& f) {
  // Flushed before and after the switch of descriptor 2, so that buffered text goes where it was
  // meant to go.
  std::fflush(stderr);
  const int saved = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 2);
  int code = 0;
  try {
    f();
  } catch (const pc::ProgramExit& e) {
    // A stop with code 0 becomes -1, since 0 is what the caller takes as f having run to its end.
    code = e.code == 0 ? -1 : e.code;
  }
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(saved, 2);
    close(saved);
  }
  if (null >= 0) close(null);
  return code;
}

}  // namespace

// Reads only the header and fills in the format, the channels and a pattern count, from which
// LoadOnMachine sizes the heap. S3M is tested first, then a MOD signature, and last the weaker
// test for old modules.
bool SniffModule(const std::string& path, Sniff& sniff, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  // Opening a directory as a stream can succeed and fail only on reading, so it is caught here
  // with a clear message.
  if (S_ISDIR(st.st_mode)) {
    error = "cannot read '" + path + "': it is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> h(kModHeaderBytes, 0);
  in.read(reinterpret_cast<char*>(h.data()), std::streamsize(h.size()));
  // Cut to the bytes really read, so the size tests below notice a short file. Reaching the end
  // early is not an error yet.
  h.resize(size_t(in.gcount()));
  if (in.bad()) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  if (h.size() >= 48 && std::memcmp(h.data() + 44, "SCRM", 4) == 0) {
    sniff.format = Format::S3m;
    // The 32 channel settings read below end at offset 96.
    if (h.size() < 96) {
      error = "'" + path + "' is cut short (the S3M header is incomplete)";
      return false;
    }
    sniff.channels = 1;
    for (int j = 0; j < 32; j++) {
      // The highest channel in use sets the count, gaps included: channels 0 to 3 and 6 give 7.
      if (h[64 + j] < 16) sniff.channels = uint16_t(j + 1);
    }
    const uint16_t pat_num = uint16_t(h[36] | (h[37] << 8));
    sniff.patterns = pat_num > 128 ? 128 : (pat_num == 0 ? 1 : pat_num);
    return true;
  }
  uint16_t channels = 4;
  if (h.size() >= kModHeaderBytes && ModSignature(h.data() + 1080, channels)) {
    sniff.format = Format::Mod;
    sniff.channels = channels == 0 ? 1 : channels;
    uint16_t highest = 0;
    // Scans all 128 entries, not just the song's length, because patterns named past the end are
    // stored in the file as well.
    for (int k = 0; k < 128; k++) highest = h[952 + k] > highest ? h[952 + k] : highest;
    sniff.patterns = uint16_t((highest & 127) + 1);
    return true;
  }
  if (PlausibleOldMod(h)) {
    sniff.format = Format::Mod;
    sniff.channels = 4;
    uint16_t highest = 0;
    for (int k = 0; k < 128; k++) highest = h[472 + k] > highest ? h[472 + k] : highest;
    sniff.patterns = uint16_t(highest + 1);
    return true;
  }
  error = "'" + path + "' is not a MOD or S3M module";
  return false;
}

bool LoadOnMachine(const std::string& path, const Sniff& sniff, pc::Host host,
                   std::string& error) {
  const uint16_t channels = sniff.channels > 32 ? 32 : sniff.channels;
  // The heap holds the song's patterns and the loaders' two work buffers.
  uint32_t heap = 160 * 1024 + uint32_t(sniff.patterns) * channels * 320;
  for (int attempt = 0; attempt < 2; attempt++) {
    pc::Config config;
    config.card_base = 0x220;
    config.heap_bytes = heap;
    config.program_path = path;
    config.host = host;
    config.host.has_display = false;
    pc::PowerOn(config);
    // The card is set up before the player, and the module is loaded last, onto a machine that is
    // ready for it.
    const int code = WithoutRunTimeStop([&] {
      GusDriverInit();
      GusDetect();
      GusInit();
      PlayerInit();
      ModuleOffset = 0;
      LoadModule(path);
    });
    // 203 is the run time's heap overflow. The second attempt powers on again with the size for
    // 128 patterns of 32 channels, 1474560 bytes.
    if (code == 203 && attempt == 0) {  // heap: try once more with room for anything
      heap = 160 * 1024 + 128 * 32 * 320;
      continue;
    }
    // 100 is a read past the end of the file; 2, 3 and 5 below are file not found, path not found
    // and access denied.
    if (code == 100) {
      error = "'" + path + "' is cut short";
      return false;
    }
    if (code == 2 || code == 3 || code == 5) {
      error = "cannot open '" + path + "'";
      return false;
    }
    if (code == 203) {
      error = "'" + path + "' needs more memory than the player has";
      return false;
    }
    if (code != 0) {
      error = "loading '" + path + "' stopped with run-time error " + std::to_string(code);
      return false;
    }
    // The loader's own verdict, looked at only once it has returned without a run-time stop.
    if (LoadStatus == 1) {
      error = "'" + path + "' has more than 32 channels";
      return false;
    }
    if (LoadStatus != 0 || ModuleLoaded == 0) {
      error = "'" + path + "' is not a valid module (unreadable or inconsistent contents)";
      return false;
    }
    return true;
  }
  return false;
}

// The name is a length byte followed by text. The length is held at 31, a zero byte ends the text
// early and unprintable bytes become question marks. Needs a loaded module, as FormatName does.
std::string SongTitle() {
  std::string t;
  const uint8_t n = SongInfo.SongName[0] > 31 ? 31 : SongInfo.SongName[0];
  for (uint8_t k = 1; k <= n; k++) {
    const uint8_t ch = SongInfo.SongName[k];
    if (ch == 0) break;
    t.push_back(ch >= 32 && ch < 127 ? char(ch) : '?');
  }
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

std::string FormatName() {
  if (SongInfo.SongFormat == kFormatS3m) return "S3M";
  std::string sig;
  for (char ch : SongInfo.ModSignature) sig.push_back(ch >= 32 && ch < 127 ? ch : '?');
  if (SongInfo.InstrumentCount == 15) return "MOD (15 instruments)";
  return "MOD (" + sig + ")";
}

}  // namespace play
