// snowstar-fixture-mod: writes a small 4-channel M.K. module for the tests and the fuzz
// seeds: one pattern, one looped 64-byte sample.
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "player/song.h"
#include "tools/embed/diagnostics.h"

namespace {

// The fixture's lowest note, C-1 in the tracker's naming (period 856), is entry 13 of the
// player's period table.
constexpr int kFirstPeriod = 13;
constexpr int kNotes = 36;
constexpr int kRows = 64;
constexpr int kChannels = 4;
constexpr int kSampleBytes = 64;

void Put16Be(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v & 0xFF));
}

void PutText(std::vector<uint8_t>& out, const char* text, size_t width) {
  size_t n = std::strlen(text);
  for (size_t i = 0; i < width; ++i) out.push_back(i < n ? static_cast<uint8_t>(text[i]) : 0);
}

// Note n counts semitones from C-1; -1 leaves the slot without a note.
void PutCell(uint8_t* slot, int note, int sample, int effect, int param) {
  uint16_t period = note >= 0 && note < kNotes ? ModPeriodTable[kFirstPeriod + note] : 0;
  slot[0] = static_cast<uint8_t>((sample & 0xF0) | (period >> 8));
  slot[1] = static_cast<uint8_t>(period & 0xFF);
  slot[2] = static_cast<uint8_t>(((sample & 0x0F) << 4) | (effect & 0x0F));
  slot[3] = static_cast<uint8_t>(param);
}

std::vector<uint8_t> BuildModule() {
  std::vector<uint8_t> mod;
  PutText(mod, "snowstar fixture", 20);
  for (int s = 1; s <= 31; ++s) {
    if (s == 1) {
      PutText(mod, "triangle", 22);
      Put16Be(mod, kSampleBytes / 2);  // length in words
      mod.push_back(0);                // finetune
      mod.push_back(48);               // volume
      Put16Be(mod, 0);                 // loop start in words
      Put16Be(mod, kSampleBytes / 2);  // loop length in words: the whole cycle repeats
    } else {
      PutText(mod, "", 22);
      Put16Be(mod, 0);
      mod.push_back(0);
      mod.push_back(0);
      Put16Be(mod, 0);
      Put16Be(mod, 1);
    }
  }
  mod.push_back(1);    // song length: one order
  mod.push_back(127);  // restart byte
  for (int i = 0; i < 128; ++i) mod.push_back(0);
  PutText(mod, "M.K.", 4);

  // Four chords of 16 rows: an arpeggio on channel 0, the root on channel 1, a fifth on 2.
  std::vector<uint8_t> pattern(kRows * kChannels * 4, 0);
  const int roots[4] = {0, 9, 5, 7};  // C, A, F, G (from C-1)
  const int minor[4] = {0, 1, 0, 0};
  for (int row = 0; row < kRows; ++row) {
    for (int ch = 0; ch < kChannels; ++ch)
      PutCell(&pattern[(row * kChannels + ch) * 4], -1, 0, 0, 0);
    const int chord = row / 16;
    const int root = roots[chord];
    const int third = minor[chord] ? 3 : 4;
    const int arp[4] = {0, third, 7, 12};
    if (row % 2 == 0) {
      PutCell(&pattern[(row * kChannels + 0) * 4], 12 + root + arp[(row / 2) % 4], 1, 0, 0);
    }
    if (row % 16 == 0) {
      PutCell(&pattern[(row * kChannels + 1) * 4], root, 1, 0xC, 40);
      PutCell(&pattern[(row * kChannels + 2) * 4], 12 + root + 7, 1, 0xC, 24);
    }
    if (row % 8 == 4) PutCell(&pattern[(row * kChannels + 3) * 4], 24 + root, 1, 0xC, 16);
  }
  PutCell(&pattern[(0 * kChannels + 3) * 4], -1, 0, 0xF, 6);  // row 0, channel 3: speed 6
  mod.insert(mod.end(), pattern.begin(), pattern.end());

  // One cycle of a triangle wave, signed 8-bit.
  for (int i = 0; i < kSampleBytes; ++i) {
    int v = i < kSampleBytes / 2 ? -96 + i * 6 : 96 - (i - kSampleBytes / 2) * 6;
    mod.push_back(static_cast<uint8_t>(static_cast<int8_t>(v)));
  }
  return mod;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: snowstar-fixture-mod OUT.mod\n"
                 "Writes a small 4-channel M.K. module (one pattern, one sample).\n";
    return 2;
  }
  const std::vector<uint8_t> mod = BuildModule();
  const std::string out_path = argv[1];
  return embed::WriteFileAtomically(out_path, std::string(mod.begin(), mod.end())) ? 0 : 1;
}
