// Sample upload: card-memory writes through the ports, pieces, guard bytes, card limits.
#include <cstring>

#include "pc/bus.h"
#include "pc/gf1.h"
#include "pc/runtime.h"
#include "player/gus.h"
#include "player/song.h"
#include "tests/songs/mod_fixture.h"
#include "tests/songs/song_machine.h"

namespace songfix {
namespace {

using Upload = SongTest;

constexpr uint16_t kSelect = 0x323, kData16 = 0x324, kHigh = 0x325, kDram = 0x327;

Bytes Ramp(size_t n, uint8_t first = 1) {
  Bytes b(n);
  for (size_t k = 0; k < n; k++) b[k] = static_cast<uint8_t>(first + k * 7);
  return b;
}

ModSong SongWith(std::vector<ModSample> samples) {
  ModSong s;
  s.patterns.emplace_back(4);
  s.samples = std::move(samples);
  return s;
}

// Start addresses (low 16 bits) of the pieces GusUpload wrote: its opening
// "select 0x44, high byte, select 0x43" followed by the first address word.
std::vector<uint16_t> UploadPieces() {
  const auto& t = pc::Trace();
  std::vector<uint16_t> starts;
  using pc::PortOp;
  for (size_t k = 0; k + 3 < t.size(); k++) {
    if (t[k] == pc::PortAccess{PortOp::Out8, kSelect, 0x44} && t[k + 1].op == PortOp::Out8 &&
        t[k + 1].port == kHigh && t[k + 2] == pc::PortAccess{PortOp::Out8, kSelect, 0x43} &&
        t[k + 3].op == PortOp::Out16 && t[k + 3].port == kData16)
      starts.push_back(t[k + 3].value);
  }
  return starts;
}

TEST_F(Upload, PortSequenceAcrossA64KBoundary) {
  const uint8_t bytes[3] = {0x11, 0x90, 0x05};
  pc::TraceClear();
  pc::TraceOn();
  GusUpload(bytes, 0x1FFFF, 3, 0x80);
  pc::TraceOff();
  using pc::PortOp;
  const std::vector<pc::PortAccess> want = {
      {PortOp::Out8, kSelect, 0x44},    {PortOp::Out8, kHigh, 0x01},
      {PortOp::Out8, kSelect, 0x43},    {PortOp::Out16, kData16, 0xFFFF},
      {PortOp::Out8, kDram, 0x91},      {PortOp::Out16, kData16, 0x0000},
      {PortOp::Out8, kSelect, 0x44},    {PortOp::Out8, kHigh, 0x02},
      {PortOp::Out8, kSelect, 0x43},    {PortOp::Out8, kDram, 0x10},
      {PortOp::Out16, kData16, 0x0001}, {PortOp::Out8, kDram, 0x85},
  };
  EXPECT_EQ(pc::Trace(), want);
  EXPECT_EQ(CardMemory()[0x1FFFF], 0x91);
  EXPECT_EQ(CardMemory()[0x20000], 0x10);
  EXPECT_EQ(CardMemory()[0x20001], 0x85);
}

TEST_F(Upload, SampleGoesInPiecesOf4096) {
  const struct {
    size_t length;
    bool s3m;
    size_t pieces;
  } cases[] = {{4096, false, 1}, {4098, false, 2}, {8192 + 6, false, 3}, {2, false, 1},
               {4096, true, 1},  {4097, true, 2},  {1, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << (c.s3m ? " s3m" : " mod"));
    StartMachine();
    Bytes data = Ramp(c.length);
    Bytes file;
    if (c.s3m) {
      S3mSong s;
      s.patterns.resize(1);
      s.samples.resize(1);
      s.samples[0].data = data;
      file = BuildS3m(s);
    } else {
      file = BuildMod(SongWith({{"x", data}}));
    }
    pc::TraceClear();
    pc::TraceOn();
    LoadModule(dir.Write("b.mod", file));
    pc::TraceOff();
    ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
    const uint32_t start = SampleAddress[1];
    std::vector<uint16_t> want;
    for (size_t k = 0; k < c.pieces; k++) want.push_back(static_cast<uint16_t>(start + 4096 * k));
    EXPECT_EQ(UploadPieces(), want);
    const uint8_t conversion = c.s3m ? 0x80 : 0;
    for (size_t k = 0; k < data.size(); k++)
      ASSERT_EQ(CardMemory()[start + k], static_cast<uint8_t>(data[k] - conversion)) << k;
    pc::PowerOff();
  }
}

TEST_F(Upload, ModSampleAcrossA64KBoundary) {
  SoundMemNext = 0xFFFD;  // instrument 0 takes 0xFFFD..0xFFFE, instrument 1 starts at 0xFFFF
  Bytes data = Ramp(300);
  LoadMod(dir.Write("k.mod", BuildMod(SongWith({{"x", data}}))));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  EXPECT_EQ(SampleAddress[1], 0xFFFFu);
  EXPECT_EQ(CardMemory()[0xFFFF], data[0]);
  EXPECT_EQ(CardMemory()[0x10000], data[1]);
  EXPECT_EQ(std::memcmp(CardMemory() + 0xFFFF, data.data(), data.size()), 0);
}

TEST_F(Upload, ModGuardBytes) {
  Bytes whole = Ramp(1000, 9);  // loops over all of it
  Bytes inner = Ramp(400, 50);  // loops from 100 to 300
  Bytes once = Ramp(64, 3);     // no loop
  ModSong s = SongWith({{"whole", whole, 0, 64, 0, 500},
                        {"inner", inner, 0, 64, 50, 100},
                        {"once", once, 0, 64, 0, 1},
                        {"empty", {}, 0, 64, 0, 0},
                        {"next", Ramp(4, 77)}});
  LoadMod(dir.Write("g.mod", BuildMod(s)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  const uint8_t* card = CardMemory();
  EXPECT_EQ(SampleAddress[0], 16u);  // instrument 0 has no data: two zero bytes
  EXPECT_EQ(card[16], 0);
  EXPECT_EQ(card[17], 0);
  const uint32_t a = SampleAddress[1];
  EXPECT_EQ(a, 18u);
  EXPECT_EQ(card[a + 1000], whole[0]);
  EXPECT_EQ(card[a + 1001], whole[0]);
  const uint32_t b = SampleAddress[2];
  EXPECT_EQ(b, a + 1002);
  EXPECT_EQ(Instruments[2].LoopEnd, 300u);
  EXPECT_EQ(card[b + 300], inner[100]);  // inside the sample, at the loop's end
  EXPECT_EQ(card[b + 301], inner[100]);
  EXPECT_EQ(card[b + 400], inner[100]);  // and behind the sample's end
  const uint32_t c = SampleAddress[3];
  EXPECT_EQ(c, b + 402);
  EXPECT_EQ(card[c + 64], 0);  // one-shot: a zero behind the end
  const uint32_t d = SampleAddress[4];
  EXPECT_EQ(d, c + 65);  // the second zero is the next sample's first byte
  EXPECT_EQ(card[d], 0);
  EXPECT_EQ(card[d + 1], 0);  // its third zero is the next sample's first byte
  const uint32_t e = SampleAddress[5];
  EXPECT_EQ(e, d + 2);
  EXPECT_EQ(card[e], 77);
  EXPECT_EQ(Instruments[5].SampleStart, e);
  // Instruments 6..31 are empty and take two bytes each.
  EXPECT_EQ(SampleAddress[6], e + 4 + 1);
  EXPECT_EQ(SoundMemNext, SampleAddress[31] + 2);
}

TEST_F(Upload, S3mGuardBytes) {
  S3mSong s;
  s.patterns.resize(1);
  S3mSample whole;
  whole.data = Ramp(1000, 0x81);
  whole.flags = 1;
  whole.loop_begin = 0;
  whole.loop_end = 1000;
  S3mSample inner;
  inner.data = Ramp(400, 0x10);
  inner.flags = 1;
  inner.loop_begin = 100;
  inner.loop_end = 300;
  S3mSample once;
  once.data = Ramp(64, 0x30);
  s.samples = {whole, inner, once};
  LoadS3m(dir.Write("g.s3m", BuildS3m(s)));
  ASSERT_EQ(LoadStatus, LoadResult::kLoaded);
  const uint8_t* card = CardMemory();
  const uint32_t a = SampleAddress[1];
  EXPECT_EQ(a, 16u);
  const uint8_t first = static_cast<uint8_t>(whole.data[0] - 0x80);
  EXPECT_EQ(card[a + 1000], first);
  EXPECT_EQ(card[a + 1001], first);
  const uint32_t b = SampleAddress[2];
  EXPECT_EQ(b, a + 1002);
  const uint8_t loop_first = static_cast<uint8_t>(inner.data[100] - 0x80);
  EXPECT_EQ(card[b + 300], loop_first);
  EXPECT_EQ(card[b + 301], loop_first);
  EXPECT_EQ(card[b + 399], static_cast<uint8_t>(inner.data[399] - 0x80));
  const uint32_t c = SampleAddress[3];
  EXPECT_EQ(c, b + 402);  // two bytes are kept behind the sample, though unwritten
  EXPECT_EQ(card[c + 64], 0);
  EXPECT_EQ(card[c + 65], 0);
  EXPECT_EQ(SoundMemNext, c + 65);
}

TEST_F(Upload, SamplesBeyondCardMemoryRefuseTheLoad) {
  // Instrument 0, instrument 1 of 1000 bytes and the 30 empty instruments after it end
  // exactly at the card's last byte.
  const uint32_t fits = SoundMemSize - 1064;
  for (uint32_t start : {fits, fits + 1}) {
    SCOPED_TRACE(start);
    StartMachine();
    SoundMemNext = start;
    const uint32_t free_before = MemAvail();
    const uint8_t low_byte = CardMemory()[5];
    LoadMod(dir.Write("big.mod", BuildMod(SongWith({{"x", Ramp(1000)}}))));
    if (start == fits) {
      EXPECT_EQ(LoadStatus, LoadResult::kLoaded);
      EXPECT_EQ(ModuleLoaded, 1);
      EXPECT_EQ(SoundMemNext, SoundMemSize - 1);  // the last empty instrument's third zero
    } else {
      EXPECT_EQ(LoadStatus, LoadResult::kRefused);
      EXPECT_EQ(ModuleLoaded, 0);
      EXPECT_EQ(SoundMemNext, start);        // the refused song takes no card memory
      EXPECT_EQ(MemAvail(), free_before);    // nor any heap
      EXPECT_EQ(CardMemory()[5], low_byte);  // and nothing wrapped to the bottom
    }
    pc::PowerOff();
  }
}

TEST_F(Upload, S3mLengthOrLoopBeyondCardMemoryIsRefused) {
  for (int variant = 0; variant < 2; variant++) {
    SCOPED_TRACE(variant);
    StartMachine();
    S3mSong s;
    s.patterns.resize(1);
    S3mSample a;
    a.data = Ramp(100);
    if (variant == 0) {
      a.length = 0x00F00000;  // more than the card holds, and more than the file has
    } else {
      a.flags = 1;
      a.loop_begin = 0;
      a.loop_end = SoundMemSize;  // the guard bytes would wrap around the card
    }
    s.samples = {a};
    LoadS3m(dir.Write("big.s3m", BuildS3m(s)));
    EXPECT_EQ(LoadStatus, LoadResult::kRefused);
    EXPECT_EQ(ModuleLoaded, 0);
    EXPECT_EQ(SoundMemNext, 16u);
    pc::PowerOff();
  }
}

}  // namespace
}  // namespace songfix
