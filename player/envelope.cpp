// GusPlay sequencer, XM songs: envelopes, the frequency tables and the card's volume and
// pan for them.
#include <cmath>

#include "player/gus.h"
#include "player/sequencer_xm.h"
#include "player/song.h"

namespace {

// 2^(i / 768) in units of 2^-16, i = 0..767: one octave in 1/64 semitones. Built once at
// start-up (the only floating point of the player).
struct PowerTable {
  uint32_t v[768];
  PowerTable() {
    for (int i = 0; i < 768; i++)
      v[i] = static_cast<uint32_t>(std::lround(65536.0 * std::exp2(i / 768.0)));
  }
};
const PowerTable kPow2;

constexpr int32_t kLinearC4 = 4608;   // the linear period of C-4 at finetune 0
constexpr int32_t kLinearTop = 7680;  // ... of C-0
constexpr uint32_t kC4Rate = 8363;
constexpr uint32_t kAmigaC4 = 1712;

int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

uint8_t EnvelopeValue(const Envelope& e, uint16_t tick) {
  if (e.Points == 0) return 64;
  if (e.Points == 1 || tick <= e.Tick[0]) return e.Value[0];
  for (uint8_t k = 1; k < e.Points; k++) {
    if (tick < e.Tick[k]) {
      const int32_t t0 = e.Tick[k - 1], t1 = e.Tick[k];
      const int32_t v0 = e.Value[k - 1], v1 = e.Value[k];
      return static_cast<uint8_t>(v0 + (v1 - v0) * (tick - t0) / (t1 - t0));
    }
  }
  return e.Value[e.Points - 1];
}

uint16_t EnvelopeAdvance(const Envelope& e, uint16_t tick, bool key_on) {
  if (e.Points == 0) return tick;
  if ((e.Flags & kEnvelopeSustain) && key_on && tick == e.Tick[e.Sustain]) return tick;
  const uint32_t next = uint32_t{tick} + 1;
  // From the tick before the loop's end point back to its start point: the loop lasts
  // Tick[end] - Tick[start] ticks (a loop on one point holds it).
  if ((e.Flags & kEnvelopeLoop) && tick <= e.Tick[e.LoopEnd] && next >= e.Tick[e.LoopEnd]) {
    return e.Tick[e.LoopStart];
  }
  if (tick >= e.Tick[e.Points - 1]) return tick;  // past the last point: it stays
  return static_cast<uint16_t>(next);
}

int32_t XmNotePeriod(int32_t real_note, int32_t finetune) {
  if (LinearFrequencies) return kLinearTop - real_note * 64 - finetune / 2;
  // Amiga periods, four times the Amiga's, C-4 = 1712, 1/64 semitone resolution.
  const int32_t x = (real_note - 48) * 64 + finetune / 2;
  const int32_t oct = FloorDiv(x, 768), frac = x - oct * 768;
  uint64_t p16 = (uint64_t{kAmigaC4} << 20) / kPow2.v[frac];  // 16 x the period
  p16 = oct >= 0 ? p16 >> oct : p16 << -oct;
  return static_cast<int32_t>((p16 + 8) >> 4);
}

uint32_t XmPeriodFrequency(int32_t period) {
  if (period < 1) period = 1;
  if (!LinearFrequencies) return static_cast<uint32_t>(uint64_t{kC4Rate} * kAmigaC4 / period);
  const int32_t q = kLinearC4 - period;
  const int32_t oct = FloorDiv(q, 768), frac = q - oct * 768;
  uint64_t f = uint64_t{kC4Rate} * kPow2.v[frac];
  const int32_t shift = 16 - oct;
  if (shift <= 0) return static_cast<uint32_t>(f << -shift);
  return shift >= 63 ? 0 : static_cast<uint32_t>(f >> shift);
}

uint16_t XmFrequencyControl(uint32_t hz, uint8_t rate_shift) {
  // The driver's rate is PlaybackRate x 6.25 Hz: fc = hz / rate x 1024.
  const uint64_t rate25 = uint64_t{PlaybackRate == 0 ? 7056u : PlaybackRate} * 25;
  uint64_t fc = (uint64_t{hz} * 4096 + rate25 / 2) / rate25;
  fc >>= rate_shift;
  return static_cast<uint16_t>(fc > 0xFFFE ? 0xFFFE : fc);
}

uint32_t XmFrequencyFine(uint32_t hz, uint8_t rate_shift) {
  // fc x 65536, the reduction's halving taken on the exact value, not on a rounded step.
  const uint64_t rate25 = uint64_t{PlaybackRate == 0 ? 7056u : PlaybackRate} * 25;
  const uint64_t fine = ((uint64_t{hz} << 28) / rate25) >> rate_shift;
  return static_cast<uint32_t>(fine > 0xFFFE0000u ? 0xFFFE0000u : fine);
}

uint16_t XmVolumeWord(uint32_t level) {
  // The loudest level is the 0xFC0 of the other formats' volume 64: 7/8 of full scale.
  const uint32_t l = (level > 65536 ? 65536 : level) * 7 / 8;
  if (l == 0) return 0;
  uint32_t e = 0;
  while ((l >> (e + 1)) != 0) e++;
  const uint32_t m = ((l << 8) >> e) - 256;
  return static_cast<uint16_t>(((e << 8) | m) << 4);
}

uint8_t XmCardPan(int32_t pan) {
  // Sixteen positions: the pan's top four bits (0x80, the middle, is 8).
  if (pan < 0) pan = 0;
  if (pan > 255) pan = 255;
  return static_cast<uint8_t>(pan >> 4);
}
