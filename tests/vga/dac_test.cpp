// DAC index and component behaviour, and the stored registers of the other VGA ports.
#include <array>

#include "pc/bios.h"
#include "vga_fixture.h"

namespace {

using vgatest::VgaTest;

std::array<uint8_t, 3> ReadEntry(uint8_t index) {
  Out8(0x3C7, index);
  std::array<uint8_t, 3> rgb;
  for (auto& c : rgb) c = In8(0x3C9);
  return rgb;
}

TEST_F(VgaTest, DacWriteIndexAdvancesAfterBlue) {
  Out8(0x3C8, 10);
  for (uint8_t v : {1, 2, 3, 4, 5, 6}) Out8(0x3C9, v);
  EXPECT_EQ(In8(0x3C8), 12);  // two whole entries written
  EXPECT_EQ(ReadEntry(10), (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(ReadEntry(11), (std::array<uint8_t, 3>{4, 5, 6}));
}

TEST_F(VgaTest, DacReadIndexAdvancesAfterBlue) {
  Out8(0x3C8, 40);
  for (uint8_t v : {7, 8, 9, 10, 11, 12}) Out8(0x3C9, v);
  Out8(0x3C7, 40);
  uint8_t got[6];
  for (auto& g : got) g = In8(0x3C9);
  EXPECT_EQ((std::array<uint8_t, 6>{got[0], got[1], got[2], got[3], got[4], got[5]}),
            (std::array<uint8_t, 6>{7, 8, 9, 10, 11, 12}));
}

TEST_F(VgaTest, DacReadAndWriteIndicesAreSeparate) {
  Out8(0x3C8, 0);
  for (int i = 0; i < 6; ++i) Out8(0x3C9, static_cast<uint8_t>(20 + i));  // entries 0 and 1
  Out8(0x3C7, 0);
  Out8(0x3C8, 100);
  // Alternate: a read of entry 0 and a write of entry 100, component by component.
  uint8_t read[3];
  for (int c = 0; c < 3; ++c) {
    read[c] = In8(0x3C9);
    Out8(0x3C9, static_cast<uint8_t>(50 + c));
  }
  EXPECT_EQ((std::array<uint8_t, 3>{read[0], read[1], read[2]}),
            (std::array<uint8_t, 3>{20, 21, 22}));
  EXPECT_EQ(In8(0x3C9), 23);  // the read side went on to entry 1
  EXPECT_EQ(ReadEntry(100), (std::array<uint8_t, 3>{50, 51, 52}));
}

TEST_F(VgaTest, DacSettingAnIndexRestartsAtRed) {
  Out8(0x3C8, 5);
  Out8(0x3C9, 1);
  Out8(0x3C9, 2);  // red and green of entry 5, blue not yet
  Out8(0x3C8, 6);
  for (uint8_t v : {30, 31, 32}) Out8(0x3C9, v);
  EXPECT_EQ(ReadEntry(6), (std::array<uint8_t, 3>{30, 31, 32}));
  const auto e5 = ReadEntry(5);
  EXPECT_EQ(e5[0], 1);
  EXPECT_EQ(e5[1], 2);
}

TEST_F(VgaTest, DacKeepsSixBits) {
  Out8(0x3C8, 3);
  for (uint8_t v : {0xFF, 0x40, 0x7F}) Out8(0x3C9, v);
  EXPECT_EQ(ReadEntry(3), (std::array<uint8_t, 3>{0x3F, 0x00, 0x3F}));
}

TEST_F(VgaTest, DacIndexWrapsAfterEntry255) {
  Out8(0x3C8, 255);
  for (uint8_t v : {1, 2, 3, 4, 5, 6}) Out8(0x3C9, v);
  EXPECT_EQ(ReadEntry(255), (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(ReadEntry(0), (std::array<uint8_t, 3>{4, 5, 6}));
}

TEST_F(VgaTest, DacStatePortTellsReadFromWrite) {
  Out8(0x3C7, 9);
  EXPECT_EQ(In8(0x3C7) & 0x03, 0x03);
  Out8(0x3C8, 9);
  EXPECT_EQ(In8(0x3C7) & 0x03, 0x00);
}

TEST_F(VgaTest, PelMaskIsStored) {
  EXPECT_EQ(In8(0x3C6), 0xFF);
  Out8(0x3C6, 0x0F);
  EXPECT_EQ(In8(0x3C6), 0x0F);
}

TEST_F(VgaTest, SequencerWordWriteIsIndexThenData) {
  Out8(0x3C4, 0x02);
  Out8(0x3C5, 0x03);
  Out16(0x3C4, 0x0F02);
  EXPECT_EQ(In8(0x3C4), 0x02);
  EXPECT_EQ(In8(0x3C5), 0x0F);
  Out16(0x3C4, 0x0104);  // another register, the map mask untouched
  Out8(0x3C4, 0x02);
  EXPECT_EQ(In8(0x3C5), 0x0F);
}

TEST_F(VgaTest, CrtcStoresAllRegisters) {
  // Lift the protection of registers 0..7 first (register 11h bit 7).
  CrtcWrite(0x11, CrtcRead(0x11) & 0x7F);
  for (uint8_t i = 0; i < 25; ++i) CrtcWrite(i, static_cast<uint8_t>(0xA0 + i));
  for (uint8_t i = 0; i < 25; ++i) EXPECT_EQ(CrtcRead(i), 0xA0 + i) << "register " << int(i);
  EXPECT_EQ(CrtcRead(25), 0xFF);  // beyond the last register
}

TEST_F(VgaTest, CrtcProtectionKeepsRegistersZeroToSeven) {
  const uint8_t r0 = CrtcRead(0x00), r7 = CrtcRead(0x07);
  ASSERT_NE(CrtcRead(0x11) & 0x80, 0);  // the text mode sets the protection
  CrtcWrite(0x00, static_cast<uint8_t>(~r0));
  CrtcWrite(0x07, static_cast<uint8_t>(r7 ^ 0xFF));
  EXPECT_EQ(CrtcRead(0x00), r0);
  EXPECT_EQ(CrtcRead(0x07), r7 ^ 0x10);  // only the line compare bit 4 goes through
  CrtcWrite(0x0C, 0x12);                 // start address is not protected
  EXPECT_EQ(CrtcRead(0x0C), 0x12);
}

TEST_F(VgaTest, AttributeFlipFlopResetByStatusRead) {
  In8(0x3DA);
  Out8(0x3C0, 0x01);  // index 1
  Out8(0x3C0, 0x2B);  // data
  In8(0x3DA);
  Out8(0x3C0, 0x01);
  EXPECT_EQ(In8(0x3C1), 0x2B);
  EXPECT_EQ(In8(0x3C0), 0x01);
}

}  // namespace
