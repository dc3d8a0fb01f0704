// Test fixtures: small MOD and S3M modules built in code, and temporary files for them.
#pragma once
#include <unistd.h>
#ifdef _WIN32
#include <process.h>

#include <filesystem>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/modfile/mod_file.h"

namespace songfix {

using modfile::Bytes;

inline void Put16LE(Bytes& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline uint16_t Get16LE(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline void Put32LE(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; k++) b.at(at + k) = static_cast<uint8_t>(v >> (8 * k));
}
inline void PutText(Bytes& b, size_t at, const std::string& s, size_t width) {
  for (size_t k = 0; k < width; k++) b.at(at + k) = k < s.size() ? static_cast<uint8_t>(s[k]) : 0;
}
inline void PadTo16(Bytes& b) {
  while (b.size() % 16) b.push_back(0);
}

// ---- MOD --------------------------------------------------------------------------

// The build's own MOD writer (tools/modfile): ModSong, ModPattern, ModSample, ModSlot,
// BuildMod.
using modfile::BuildMod;
using modfile::ModPattern;
using modfile::ModSample;
using modfile::ModSlot;
using modfile::ModSong;

// ---- S3M --------------------------------------------------------------------------

// One packed entry; negative fields are absent (note and instrument go together).
struct S3mEntry {
  uint8_t row = 0;
  uint8_t channel = 0;
  int16_t note = -1;
  uint8_t instrument = 0;
  int16_t volume = -1;
  int16_t command = -1;  // 1 = A ... 26 = Z
  uint8_t info = 0;
};

struct S3mPattern {
  std::vector<S3mEntry> entries;
  bool absent = false;  // parapointer 0
  Bytes raw;            // when not empty: the packed row data as given
};

struct S3mSample {
  uint8_t type = 1;
  std::string name;
  Bytes data;  // unsigned 8-bit
  uint32_t loop_begin = 0;
  uint32_t loop_end = 0;
  uint8_t volume = 64;
  uint8_t flags = 0;  // bit 0 loop
  uint32_t c2speed = 8363;
  int64_t length = -1;  // header length; -1: data.size()
};

struct S3mSong {
  std::string title = "fixture";
  Bytes orders = {0, 255};
  std::array<uint8_t, 32> channel_settings;
  uint8_t global_volume = 64;
  uint8_t speed = 6;
  uint8_t tempo = 125;
  bool pan_table = false;
  std::array<uint8_t, 32> pans{};
  std::vector<S3mSample> samples;    // instruments 1, 2, ...
  std::vector<S3mPattern> patterns;  // patterns 0, 1, ... (PatNum = their count)
  S3mSong() {
    channel_settings.fill(255);
    channel_settings[0] = 0;
    channel_settings[1] = 8;
    channel_settings[2] = 1;
    channel_settings[3] = 9;
  }
};

// The packed row data of a pattern: entries sorted by row, each row ended by 0.
inline Bytes PackS3mPattern(const S3mPattern& p) {
  if (!p.raw.empty()) return p.raw;
  Bytes out;
  for (int row = 0; row < 64; row++) {
    for (const S3mEntry& e : p.entries) {
      if (e.row != row) continue;
      uint8_t b = e.channel & 31;
      if (e.note >= 0) b |= 32;
      if (e.volume >= 0) b |= 64;
      if (e.command >= 0) b |= 128;
      out.push_back(b);
      if (e.note >= 0) {
        out.push_back(static_cast<uint8_t>(e.note));
        out.push_back(e.instrument);
      }
      if (e.volume >= 0) out.push_back(static_cast<uint8_t>(e.volume));
      if (e.command >= 0) {
        out.push_back(static_cast<uint8_t>(e.command));
        out.push_back(e.info);
      }
    }
    out.push_back(0);
  }
  return out;
}

// The module file: header and tables, instrument headers, patterns, sample data, each
// on a 16-byte boundary; at least 512 bytes long.
inline Bytes BuildS3m(const S3mSong& s) {
  const size_t ord = s.orders.size(), ins = s.samples.size(), pat = s.patterns.size();
  Bytes b(96, 0);
  PutText(b, 0, s.title, 28);
  b[28] = 0x1A;
  b[29] = 16;
  Put16LE(b, 32, static_cast<uint16_t>(ord));
  Put16LE(b, 34, static_cast<uint16_t>(ins));
  Put16LE(b, 36, static_cast<uint16_t>(pat));
  Put16LE(b, 40, 0x1320);
  Put16LE(b, 42, 2);
  PutText(b, 44, "SCRM", 4);
  b[48] = s.global_volume;
  b[49] = s.speed;
  b[50] = s.tempo;
  b[51] = 0xB0;
  b[53] = s.pan_table ? 252 : 0;
  std::copy(s.channel_settings.begin(), s.channel_settings.end(), b.begin() + 64);
  b.insert(b.end(), s.orders.begin(), s.orders.end());
  const size_t ins_ptrs = b.size();
  b.resize(b.size() + 2 * ins);
  const size_t pat_ptrs = b.size();
  b.resize(b.size() + 2 * pat);
  if (s.pan_table) b.insert(b.end(), s.pans.begin(), s.pans.end());
  PadTo16(b);

  std::vector<size_t> headers;
  for (size_t i = 0; i < ins; i++) {
    Put16LE(b, ins_ptrs + 2 * i, static_cast<uint16_t>(b.size() / 16));
    headers.push_back(b.size());
    b.resize(b.size() + 80);
    const S3mSample& m = s.samples[i];
    const size_t h = headers.back();
    b[h] = m.type;
    uint32_t length =
        m.length >= 0 ? static_cast<uint32_t>(m.length) : static_cast<uint32_t>(m.data.size());
    Put32LE(b, h + 16, length);
    Put32LE(b, h + 20, m.loop_begin);
    Put32LE(b, h + 24, m.loop_end);
    b[h + 28] = m.volume;
    b[h + 31] = m.flags;
    Put32LE(b, h + 32, m.c2speed);
    PutText(b, h + 48, m.name, 28);
    PutText(b, h + 76, "SCRS", 4);
  }
  for (size_t i = 0; i < pat; i++) {
    const S3mPattern& p = s.patterns[i];
    if (p.absent) continue;
    Put16LE(b, pat_ptrs + 2 * i, static_cast<uint16_t>(b.size() / 16));
    Bytes packed = PackS3mPattern(p);
    const size_t at = b.size();
    b.resize(at + 2);
    Put16LE(b, at, static_cast<uint16_t>(packed.size() + 2));  // the word counts itself
    b.insert(b.end(), packed.begin(), packed.end());
    PadTo16(b);
  }
  for (size_t i = 0; i < ins; i++) {
    const uint32_t paragraph = static_cast<uint32_t>(b.size() / 16);
    b[headers[i] + 13] = static_cast<uint8_t>(paragraph >> 16);
    Put16LE(b, headers[i] + 14, static_cast<uint16_t>(paragraph));
    b.insert(b.end(), s.samples[i].data.begin(), s.samples[i].data.end());
    PadTo16(b);
  }
  if (b.size() < 512) b.resize(512, 0);
  return b;
}

// ---- Files ------------------------------------------------------------------------

// A temporary directory, removed with its files when the object goes.
struct TempDir {
  std::string path;
  std::vector<std::string> files;
  TempDir() {
#ifdef _WIN32
    // The system's temporary folder, a name of this process's own under it.
    static int serial = 0;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("snowstar-songs-" + std::to_string(_getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(dir);
    path = dir.string();
#else
    char tmpl[] = "/tmp/snowstar-songs-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
#endif
  }
  ~TempDir() {
    for (const std::string& f : files) std::remove(f.c_str());
    rmdir(path.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes bytes to a file of this name; returns its path.
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string full = path + "/" + name;
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
    if (std::find(files.begin(), files.end(), full) == files.end()) files.push_back(full);
    return full;
  }
};

// A stand-in for the program file: `offset` bytes of program, the module, a trailer.
// Sized once and filled in place.
inline Bytes ProgramWithTail(const Bytes& module, uint32_t offset) {
  static constexpr char kTrailer[] = "trailing text";
  constexpr size_t kTrailerBytes = sizeof kTrailer - 1;
  Bytes b(size_t(offset) + module.size() + kTrailerBytes, 0xCC);
  std::copy(module.begin(), module.end(), b.begin() + offset);
  std::copy(kTrailer, kTrailer + kTrailerBytes, b.begin() + offset + ptrdiff_t(module.size()));
  return b;
}

}  // namespace songfix
