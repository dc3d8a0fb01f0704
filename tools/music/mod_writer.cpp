// Lays out a 31-instrument, 4-channel "M.K." module: header, patterns, then sample data.
#include <algorithm>
#include <map>

#include "tools/music/music_model.h"

namespace music {

namespace {

void PutWord(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

void PutText(std::vector<uint8_t>& out, size_t at, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i) out[at + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
}

}  // namespace

std::vector<uint8_t> WriteMod(const Score& score, const std::vector<Recipe>& recipes,
                              const std::vector<Sample>& samples) {
  if (score.order.empty() || score.order.size() > 128)
    throw std::runtime_error("order list must hold 1..128 entries");
  int pattern_count = *std::max_element(score.order.begin(), score.order.end()) + 1;
  std::vector<uint8_t> out(1084 + 1024 * pattern_count, 0);
  PutText(out, 0, score.title, 20);
  for (size_t i = 0; i < recipes.size(); ++i) {
    const Recipe& r = recipes[i];
    const Sample& s = samples[i];
    if (s.data.size() > 131070 || (s.data.size() & 1))
      throw std::runtime_error("sample " + r.name + " has an invalid length");
    size_t h = 20 + 30 * (r.number - 1);
    PutText(out, h, r.name, 22);
    PutWord(out, h + 22, static_cast<uint32_t>(s.data.size() / 2));
    out[h + 24] = static_cast<uint8_t>(r.finetune & 15);
    out[h + 25] = static_cast<uint8_t>(r.volume);
    PutWord(out, h + 26, static_cast<uint32_t>(s.loop_length ? s.loop_start / 2 : 0));
    PutWord(out, h + 28, static_cast<uint32_t>(s.loop_length ? s.loop_length / 2 : 1));
  }
  for (int i = 1; i <= kInstrumentSlots; ++i) {
    size_t h = 20 + 30 * (i - 1);
    if (out[h + 22] == 0 && out[h + 23] == 0) PutWord(out, h + 28, 1);  // empty slot: no loop
  }
  out[950] = static_cast<uint8_t>(score.order.size());
  out[951] = 127;
  for (size_t i = 0; i < score.order.size(); ++i)
    out[952 + i] = static_cast<uint8_t>(score.order[i]);
  PutText(out, 1080, "M.K.", 4);
  for (const ScorePattern& p : score.patterns) {
    if (p.number >= pattern_count) continue;  // written but never ordered
    for (int row = 0; row < kRows; ++row)
      for (int c = 0; c < kChannels; ++c) {
        const ScoreCell& cell = p.cells[row * kChannels + c];
        size_t at = 1084 + 1024 * p.number + (row * kChannels + c) * 4;
        uint32_t period = cell.note >= 0 ? ModPeriod(cell.note) : 0;
        out[at] = static_cast<uint8_t>((cell.instrument & 0xF0) | (period >> 8));
        out[at + 1] = static_cast<uint8_t>(period);
        out[at + 2] = static_cast<uint8_t>(((cell.instrument & 15) << 4) | cell.effect);
        out[at + 3] = static_cast<uint8_t>(cell.param);
      }
  }
  std::map<int, const Sample*> by_number;
  for (size_t i = 0; i < recipes.size(); ++i) by_number[recipes[i].number] = &samples[i];
  for (const auto& [n, s] : by_number)
    for (int8_t b : s->data) out.push_back(static_cast<uint8_t>(b));
  return out;
}

}  // namespace music
