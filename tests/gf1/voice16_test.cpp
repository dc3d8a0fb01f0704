// The sound card's 16-bit voices and ping-pong loops, sample for sample against a
// step-by-step model of the rules in docs/hardware/gf1.md [Addresses], [Interpolation].
#include <cmath>

#include "tests/gf1/card_fixture.h"

namespace gf1test {
namespace {

// Byte address of sample index a of a 16-bit voice: within its 256 KB bank.
uint32_t WordByte(uint32_t a) { return (a & 0xC0000) | ((a & 0x1FFFF) << 1); }

void PutWord(uint8_t* mem, uint32_t index, int16_t value) {
  const uint32_t b = WordByte(index);
  mem[b] = static_cast<uint8_t>(value & 0xFF);
  mem[b + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// What one voice at volume 0xFFF0, pan 0 puts on the left side: 511/512 of the sample.
int32_t Heard(int32_t s) { return static_cast<int32_t>(std::floor(s * 511.0 / 512.0)); }

// The rules, one output sample at a time: the sample at the position blended with the
// next one, then one step, with the bound handling of the control bits.
struct StepModel {
  const uint8_t* mem;
  bool wide;  // 16-bit data
  int64_t pos, start, end, inc;
  bool back, loop, bidi, stopped = false;

  int32_t Word(uint32_t a) const {
    a &= 0xFFFFF;
    if (!wide) return static_cast<int8_t>(mem[a]);
    const uint32_t b = WordByte(a);
    return static_cast<int16_t>(mem[b] | (mem[b + 1] << 8));
  }
  int32_t Sample() const {
    const uint32_t a = static_cast<uint32_t>(pos >> 9);
    const int32_t f = static_cast<int32_t>((pos >> 1) & 0xFF);
    const int32_t s0 = Word(a), s1 = Word(a + 1);
    const int32_t mixed = s0 * (256 - f) + s1 * f;  // 8-bit data: the high byte
    return wide ? static_cast<int32_t>(std::floor(mixed / 256.0)) : mixed;
  }
  void Step() {
    if (stopped) return;
    if (!back) {
      int64_t next = pos + inc;
      if (next > end) {
        const int64_t over = next - end;
        if (!loop) {
          stopped = true;
          next = pos;
        } else if (bidi) {
          next = end - over;
          back = true;
        } else {
          next = start + over;
        }
      }
      pos = next;
    } else {
      int64_t next = pos - inc;
      if (next < start) {
        const int64_t over = start - next;
        if (!loop) {
          stopped = true;
          next = pos;
        } else if (bidi) {
          next = start + over;
          back = false;
        } else {
          next = end - over;
        }
      }
      pos = next;
    }
  }
};

class Voice16Test : public CardTest {
 protected:
  // Plays voice 0 from start with the given bounds, fc and control for n samples and
  // checks every output sample, the final position and the direction bit against the model.
  void PlayAndCompare(uint32_t start, uint32_t loop_start, uint32_t end, uint16_t fc,
                      uint8_t control, uint32_t n, const char* what) {
    Setup(0, start, loop_start, end, fc, 0xFFF0, 0, control);
    StepModel m{Mem(),
                (control & kVoice16Bit) != 0,
                int64_t{start} << 9,
                int64_t{loop_start} << 9,
                int64_t{end} << 9,
                fc >> 1,
                (control & kVoiceBackward) != 0,
                (control & kVoiceLoop) != 0,
                (control & kVoiceBidi) != 0};
    const size_t at = left.size();
    Samples(n);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(left[at + i], Heard(m.Sample())) << what << " sample " << i;
      m.Step();
    }
    Voice(0);
    EXPECT_EQ(ReadPosition(), static_cast<uint32_t>(m.pos)) << what;
    const uint8_t c = Read8(ReadNumber(kRegVoiceControl));
    EXPECT_EQ((c & kVoiceBackward) != 0, m.back) << what;
    EXPECT_EQ((c & kVoiceStopped) != 0, m.stopped) << what;
  }
};

// 16-bit words of a bumpy ramp from sample index first on; 8-bit bytes likewise.
void FillWords(uint8_t* mem, uint32_t first, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    PutWord(
        mem, first + i,
        static_cast<int16_t>(-30000 + 1777 * static_cast<int32_t>(i) + (i % 3 == 0 ? 4000 : 0)));
}
void FillBytes(uint8_t* mem, uint32_t first, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    mem[first + i] = static_cast<uint8_t>(static_cast<int8_t>(-120 + 7 * (i % 35)));
}

TEST_F(Voice16Test, SixteenBitOneShotPlaysEveryWordThenHoldsTheLast) {
  Run();
  const uint32_t a = 0x40100;  // bank 1
  for (uint32_t i = 0; i < 16; ++i) PutWord(Mem(), a + i, static_cast<int16_t>(1000 * i - 8000));
  PutWord(Mem(), a + 16, 0);
  Setup(0, a, a, a + 15, 1024, 0xFFF0, 0, kVoice16Bit);
  const size_t at = left.size();
  Samples(24);
  for (uint32_t i = 0; i < 24; ++i) {
    const int32_t word = 1000 * static_cast<int32_t>(std::min<uint32_t>(i, 15)) - 8000;
    EXPECT_EQ(left[at + i], Heard(word)) << i;
  }
  Voice(0);
  EXPECT_EQ(ReadPosition(), (a + 15) << 9);
  EXPECT_EQ(Read8(ReadNumber(kRegVoiceControl)), kVoice16Bit | kVoiceStopped);
}

TEST_F(Voice16Test, SixteenBitInterpolationBlendsTheWordAndTheNextAtFullPrecision) {
  Run();
  const uint32_t a = 0x10020;
  PutWord(Mem(), a, -20000);
  PutWord(Mem(), a + 1, 30001);
  for (uint32_t frac : {0u, 1u, 2u, 100u, 256u, 257u, 384u, 510u, 511u}) {
    Setup(0, a, a, a + 1, 0, 0xFFF0, 0, kVoice16Bit | kVoiceStopped);
    Voice(0);
    Position(kRegPositionHigh, kRegPositionLow, (a << 9) | frac);
    const size_t at = left.size();
    Samples(1);
    const int32_t f = static_cast<int32_t>(frac >> 1);
    const int32_t blend =
        static_cast<int32_t>(std::floor((-20000.0 * (256 - f) + 30001.0 * f) / 256.0));
    EXPECT_EQ(left[at], Heard(blend)) << frac;
  }
}

TEST_F(Voice16Test, SixteenBitNextWordWrapsToTheStartOfItsOwnBank) {
  Run();
  // Index 0x5FFFF is the last word of bank 1's first half-space; index 0x60000 reads the
  // bank's first word (address bit 17 has no place in the byte address), not bank 2's.
  const uint32_t a = 0x5FFFF;
  ASSERT_EQ(WordByte(a), 0x7FFFEu);
  ASSERT_EQ(WordByte(a + 1), 0x40000u);
  PutWord(Mem(), a, 1000);
  PutWord(Mem(), 0x40000 >> 1, 0);  // (index 0x20000 would be byte 0)
  Mem()[0x40000] = 0x10;            // the word at the bank's start: 0x2710 = 10000
  Mem()[0x40001] = 0x27;
  Mem()[0x80000] = 0x00;  // what a byte address past the bank would read
  Mem()[0x80001] = 0x80;
  Setup(0, a, a, a + 1, 0, 0xFFF0, 0, kVoice16Bit | kVoiceStopped);
  Voice(0);
  Position(kRegPositionHigh, kRegPositionLow, (a << 9) | 256);  // halfway: f = 128
  const size_t at = left.size();
  Samples(1);
  EXPECT_EQ(left[at], Heard((1000 * 128 + 10000 * 128) / 256));
}

TEST_F(Voice16Test, LoopsMatchTheStepRulesSampleForSample) {
  Run();
  FillBytes(Mem(), 0x2000, 600);
  FillWords(Mem(), 0x20000, 600);  // sample indices of 16-bit data (bytes 0x40000 on)
  struct Case {
    const char* what;
    uint32_t start, loop_start, end;
    uint16_t fc;
    uint8_t control;
    uint32_t n;
  } cases[] = {
      // Ping-pong at 8 bits: whole and fractional steps, a turn every few samples.
      {"8-bit ping-pong", 0x2000, 0x2010, 0x2019, 1024, kVoiceLoop | kVoiceBidi, 300},
      {"8-bit ping-pong 1.5", 0x2005, 0x2010, 0x2030, 1536, kVoiceLoop | kVoiceBidi, 700},
      {"8-bit ping-pong fast", 0x2000, 0x2040, 0x20C0, 9000, kVoiceLoop | kVoiceBidi, 900},
      {"8-bit ping-pong starting backwards", 0x2080, 0x2010, 0x2100, 2222,
       kVoiceLoop | kVoiceBidi | kVoiceBackward, 800},
      // The same at 16 bits, the bounds in sample indices.
      {"16-bit ping-pong", 0x20000, 0x20010, 0x20019, 1024, kVoice16Bit | kVoiceLoop | kVoiceBidi,
       300},
      {"16-bit ping-pong 0.7", 0x20003, 0x20020, 0x20100, 700,
       kVoice16Bit | kVoiceLoop | kVoiceBidi, 1500},
      {"16-bit ping-pong fast", 0x20000, 0x20040, 0x20200, 12345,
       kVoice16Bit | kVoiceLoop | kVoiceBidi, 1200},
      // 16-bit forward loop, backward loop and one-shot.
      {"16-bit loop", 0x20000, 0x20100, 0x20140, 1800, kVoice16Bit | kVoiceLoop, 900},
      {"16-bit backward loop", 0x20130, 0x20100, 0x20140, 1300,
       kVoice16Bit | kVoiceLoop | kVoiceBackward, 900},
      {"16-bit one-shot", 0x20000, 0x20000, 0x20120, 2600, kVoice16Bit, 200},
      // Across sample index 0x1FFFF, whose next sample is the bank's first word.
      {"16-bit loop over the half-bank", 0x1FFE0, 0x1FFE8, 0x20030, 1536, kVoice16Bit | kVoiceLoop,
       400},
      {"16-bit ping-pong over the half-bank", 0x1FFE0, 0x1FFF0, 0x20010, 700,
       kVoice16Bit | kVoiceLoop | kVoiceBidi, 400},
  };
  for (const Case& c : cases)
    PlayAndCompare(c.start, c.loop_start, c.end, c.fc, c.control, c.n, c.what);
}

TEST_F(Voice16Test, PingPongTurnsStayExactAcrossBlocksAndRamps) {
  Run();
  FillWords(Mem(), 0x20000, 300);
  // A long run in steps of uneven size, so that turns fall on every kind of boundary
  // the card splits its work at (blocks, port accesses).
  Setup(0, 0x20000, 0x20008, 0x20047, 1900, 0xFFF0, 0, kVoice16Bit | kVoiceLoop | kVoiceBidi);
  StepModel m{
      Mem(), true, int64_t{0x20000} << 9, int64_t{0x20008} << 9, int64_t{0x20047} << 9, 950, false,
      true,  true};
  for (uint32_t chunk : {1u, 7u, 300u, 2u, 1023u, 1025u, 3u, 4000u}) {
    const size_t at = left.size();
    Samples(chunk);
    for (uint32_t i = 0; i < chunk; ++i) {
      ASSERT_EQ(left[at + i], Heard(m.Sample())) << chunk << " " << i;
      m.Step();
    }
    Voice(0);
    ASSERT_EQ(ReadPosition(), static_cast<uint32_t>(m.pos)) << chunk;
  }
}

}  // namespace
}  // namespace gf1test
