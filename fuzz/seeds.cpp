// snowstar-fuzz-seeds DIR: writes small MOD and S3M modules into DIR/mod and DIR/s3m as
// seeds for the fuzz targets: every signature, every effect, loops, short and long samples.
#include <sys/stat.h>

#include <cmath>
#include <iostream>
#include <string>

#include "tests/songs/mod_fixture.h"

using songfix::Bytes;

namespace {

// Amiga periods of C-1 .. B-3.
constexpr uint16_t kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                   428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                   214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

Bytes Waveform(size_t n, bool is_signed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    const int v = static_cast<int>(std::lround(100 * std::sin(6.2831853 * double(i) / 32.0)));
    b[i] = static_cast<uint8_t>(is_signed ? v : v + 128);
  }
  return b;
}

void Save(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A song whose pattern uses effect `first` .. `first + 3` on four channels, row after row.
songfix::ModSong ModWithEffects(int channels, const std::string& signature, int first) {
  songfix::ModSong s;
  s.signature = signature;
  s.song_length = 2;
  s.orders[0] = 0;
  s.orders[1] = 1;
  for (int p = 0; p < 2; ++p) {
    songfix::ModPattern pat(channels);
    for (int row = 0; row < 64; row += 2) {
      for (int c = 0; c < channels; ++c) {
        songfix::ModSlot& slot = pat.at(row, c);
        slot.period = kPeriods[(row + c * 7) % 36];
        slot.instrument = static_cast<uint8_t>(1 + (row + c) % 2);
        slot.effect = static_cast<uint8_t>((first + c + p) % 16);
        slot.param = static_cast<uint8_t>(row * 5 + c * 17);
      }
    }
    s.patterns.push_back(pat);
  }
  songfix::ModSample a;
  a.data = Waveform(256, true);
  a.loop_start_words = 16;
  a.loop_length_words = 64;
  songfix::ModSample b;
  b.data = Waveform(1000, true);
  b.finetune = 5;
  b.volume = 40;
  s.samples = {a, b};
  return s;
}

songfix::S3mSong S3mWithCommands(int first) {
  songfix::S3mSong s;
  s.orders = {0, 1, 254, 0, 255};
  s.pan_table = first % 2 == 1;
  for (int c = 0; c < 32; ++c)
    s.pans[static_cast<size_t>(c)] = static_cast<uint8_t>(0x20 | (c % 16));
  for (int p = 0; p < 2; ++p) {
    songfix::S3mPattern pat;
    for (int row = 0; row < 64; row += 2) {
      for (uint8_t c = 0; c < 4; ++c) {
        songfix::S3mEntry e;
        e.row = static_cast<uint8_t>(row);
        e.channel = c;
        e.note = static_cast<int16_t>(((row / 12 + 3) << 4) | (row % 12));
        e.instrument = static_cast<uint8_t>(1 + (row + c) % 2);
        e.volume = row % 4 == 0 ? 48 : -1;
        e.command = static_cast<int16_t>(1 + (first + c + row / 8) % 26);
        e.info = static_cast<uint8_t>(row * 3 + c * 29);
        pat.entries.push_back(e);
      }
    }
    s.patterns.push_back(pat);
  }
  songfix::S3mSample a;
  a.data = Waveform(512, false);
  a.flags = 1;
  a.loop_begin = 32;
  a.loop_end = 480;
  songfix::S3mSample b;
  b.data = Waveform(300, false);
  b.c2speed = 22050;
  s.samples = {a, b};
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: snowstar-fuzz-seeds DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/mod").c_str(), 0755);
  mkdir((dir + "/s3m").c_str(), 0755);
  const char* signatures[][2] = {{"M.K.", "4"}, {"M!K!", "4"},  {"6CHN", "6"},
                                 {"8CHN", "8"}, {"16CH", "16"}, {"32CH", "32"}};
  int n = 0;
  for (int first = 0; first < 16; first += 4) {
    for (const auto& sig : signatures) {
      const Bytes b = songfix::BuildMod(ModWithEffects(std::stoi(sig[1]), sig[0], first));
      Save(dir + "/mod/seed-" + std::to_string(n++) + ".mod", b);
    }
  }
  songfix::ModSong old = ModWithEffects(4, "", 8);
  old.fifteen = true;
  Save(dir + "/mod/seed-fifteen.mod", songfix::BuildMod(old));
  for (int first = 0; first < 26; first += 4)
    Save(dir + "/s3m/seed-" + std::to_string(first) + ".s3m",
         songfix::BuildS3m(S3mWithCommands(first)));
  // Header tables past byte 500, as in real modules: 80 orders, 99 instruments and 81
  // patterns, with a pan table; and 300 orders with 120 instruments (beyond the model).
  songfix::S3mSong far = S3mWithCommands(8);
  far.orders.assign(80, 0);
  for (uint8_t k = 0; k < 79; ++k) far.orders[k] = static_cast<uint8_t>(k % 2);
  far.orders[79] = 255;
  far.patterns.resize(81);
  far.samples.resize(99, far.samples[1]);
  far.pan_table = true;
  far.pans.fill(0x23);
  Save(dir + "/s3m/seed-far-tables.s3m", songfix::BuildS3m(far));
  far.orders.assign(300, 254);
  far.orders[0] = 0;
  far.orders[1] = 200;
  far.orders[2] = 1;
  far.orders[3] = 255;
  far.samples.resize(120, far.samples[1]);
  Save(dir + "/s3m/seed-beyond-limits.s3m", songfix::BuildS3m(far));
  return 0;
}
